// plughost: plays the host for a plug-in module, from the command line.
#include <stdio.h>
#include <string.h>

static int usage()
{
    fprintf(stderr,
            "usage: plughost export Vantrel.auo OUTPUT [--frames N] [--size WxH]\n"
            "                       [--blob FILE] [--abort-after K]\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    return usage();
}
