// Native builds cannot follow the C heap of a shared libheif: nothing is
// listed, so nothing is freed behind its back.
#include "reader/decode/block_ledger.h"

void block_ledger_listen(bool) {}

size_t block_ledger_free_all()
{
    return 0;
}
