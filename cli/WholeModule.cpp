// The one symbol of the tool's whole-picture module: the table of its entries. Everything else it
// calls (the executor, the operators, the messages) is the tool's own, exported by the tool.
#include "cli/WholePictures.h"

extern "C" __attribute__((visibility("default"))) const cli::WholePath* pixelblend_whole_path()
{
    return &cli::WholePathEntries();
}
