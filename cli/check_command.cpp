#include "commands.h"
namespace tarvelo {
int RunCheckCommand(int, char **) { return 2; }
}
