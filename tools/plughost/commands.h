// The subcommands of plughost, one file each. Each takes the arguments
// after its own name and returns the process exit code.
#pragma once

int run_export(int argc, char** argv);
int run_import(int argc, char** argv);
int run_config(int argc, char** argv);
