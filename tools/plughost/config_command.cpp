#include <stdio.h>

#include "commands.h"

int run_config(int, char**)
{
    fprintf(stderr, "plughost: 'config' is not built yet\n");
    return 2;
}
