#include "driver/usage.h"

namespace firmname {

const std::string_view kHelpText =
    "Usage: firmname [OPTION]... FILE...\n"
    "  or:  firmname [-n] [-v] [--json] [--models FILE] --undo FILE\n"
    "Give each FILE a descriptive name taken from its content.\n"
    "\n"
    "  -r, --recursive    rename every file in each FILE that is a folder, and in\n"
    "                     its subfolders; every file of the run, a FILE too, stays\n"
    "                     in its own folder unless --into is given. Links are not\n"
    "                     followed, and hidden files and folders (a name starting\n"
    "                     with \".\", on Windows also the hidden or system attribute)\n"
    "                     are skipped\n"
    "      --hidden       with -r, walk hidden files and folders too (a FILE is\n"
    "                     always taken, hidden or not)\n"
    "      --in-place     put files named from their content into their own folder\n"
    "                     (the default with -r; without it, the current folder)\n"
    "      --into DIR     put files named from their content into the folder DIR\n"
    "  -j, --jobs N       load and classify N files at once (default: one per\n"
    "                     processor); files are still renamed in order\n"
    "  -n, --dry-run      decide everything, move nothing, print what would happen\n"
    "  -v, --verbose      print one line per file: OLD -> NEW, or OLD: left alone: REASON\n"
    "      --json         print one JSON object per file instead (JSON Lines)\n"
    "      --models FILE  use FILE as the model table instead of looking for\n"
    "                     models.ini beside the program and in the configuration\n"
    "                     folders\n"
    "      --log FILE     append a JSON line to FILE for each file moved: its\n"
    "                     absolute old and new path and its identity\n"
    "      --undo FILE    move the files logged in FILE back, last first, where\n"
    "                     each is still the file logged, under the name firmname\n"
    "                     gives it, and its old name is free; prints NEW -> OLD\n"
    "                     or NEW: left alone: REASON\n"
    "  -h, --help         print this help and exit (on Windows also /?)\n"
    "      --version      print the version, copyright and licence and exit\n"
    "\n"
    "Options come before the first FILE; -- ends them. On Windows a FILE with * or ?\n"
    "in its last component stands for the names it matches. Without options nothing\n"
    "is printed and the exit status is 0. With options the exit status is 0 when\n"
    "every FILE was renamed or left alone for what its content is (a duplicate, too:\n"
    "its new name holds exactly its bytes already), 1 when a FILE could not be\n"
    "handled (missing, unreadable, not a regular file, 2 GiB or larger, target\n"
    "exists with other bytes, move failed, out of memory, an internal error, a\n"
    "folder that cannot be read or a folder loop) or a line could not be written,\n"
    "and 2 on a usage error. Each FILE that could not be handled is said on\n"
    "standard error, as firmname: FILE: REASON (with --json in its line instead).\n"
    "A name that holds control characters, bytes that are not UTF-8, or spaces at\n"
    "either end is quoted as the shell quotes it: $'a\\nb', ' lead'. --undo exits\n"
    "with 1 when it must leave a logged file, and when a line of the log is\n"
    "malformed, which is reported with its number, and then nothing is moved back.\n"
    "\n"
    "Examples:\n"
    "  firmname -n -r firmware/   show what renaming the folder's files would do\n"
    "  firmname -r firmware/      rename them, each staying in its own folder\n"
    "  firmname -v update.bin     rename one file and say what became of it\n"
    "\n"
    "The full manual: man firmname; on Windows, README.txt beside firmname.exe.\n";

// The copyright line and the licence's name come from LICENSE, read when
// the build is configured, so that the two cannot drift apart.
const std::string_view kVersionText =
    "firmname " FIRMNAME_VERSION "\n" FIRMNAME_COPYRIGHT
    "\n"
    "License: " FIRMNAME_LICENSE ". There is NO WARRANTY, to the extent permitted by law.\n";

const std::string_view kUsageHint = "Try 'firmname --help'.\n";

}  // namespace firmname
