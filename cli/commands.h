// Subcommands of the `tarvelo` program. Each takes the arguments after its
// own name and returns the process exit code.
#ifndef TARVELO_CLI_COMMANDS_H
#define TARVELO_CLI_COMMANDS_H

namespace tarvelo {

int RunReplayCommand(int argc, char **argv);
int RunSimCommand(int argc, char **argv);
int RunCheckCommand(int argc, char **argv);
int RunCompareCommand(int argc, char **argv);
int RunPlotCommand(int argc, char **argv);
int RunInfoCommand(int argc, char **argv);
int RunPqCommand(int argc, char **argv);
int RunSweepCommand(int argc, char **argv);
int RunScanCommand(int argc, char **argv);
int RunValidateCommand(int argc, char **argv);

}  // namespace tarvelo

#endif
