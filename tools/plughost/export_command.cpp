#include <stdio.h>

#include "commands.h"

int run_export(int, char**)
{
    fprintf(stderr, "plughost: 'export' is not built yet\n");
    return 2;
}
