// Entry point of setup-processes; arguments are ignored and nothing is printed.
#include "driver/run.h"

int main() { return setup_processes::RunSetupProcesses(); }
