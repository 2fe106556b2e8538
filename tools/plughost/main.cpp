// plughost: plays the host for a plug-in module, from the command line.
#include <stdio.h>
#include <string.h>

#include "commands.h"

static int usage()
{
    fprintf(stderr,
            "usage: plughost export Vantrel.auo OUTPUT [--frames N] [--size WxH]\n"
            "                       [--blob FILE] [--quality Q] [--raw FILE] [--abort-after K]\n"
            "       plughost import Kesmond.aui IMAGE [--bmp OUT.bmp]\n"
            "       plughost config Vantrel.auo [--blob FILE] [--screenshot OUT.png]\n");
    return 2;
}

// Each handler gets only the arguments after the command name, so its argv[0] is the first of
// those and its count can be 0. What it returns becomes the exit status, while a missing or
// unknown command ends in usage() and status 2.
int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const char* command = argv[1];
    if (strcmp(command, "export") == 0)
        return run_export(argc - 2, argv + 2);
    if (strcmp(command, "import") == 0)
        return run_import(argc - 2, argv + 2);
    if (strcmp(command, "config") == 0)
        return run_config(argc - 2, argv + 2);
    return usage();
}
