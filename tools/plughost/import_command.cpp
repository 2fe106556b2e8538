#include <stdio.h>

#include "commands.h"

int run_import(int, char**)
{
    fprintf(stderr, "plughost: 'import' is not built yet\n");
    return 2;
}
