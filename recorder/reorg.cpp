// Reorganisation of raw card images (being built: refuses every image for now).
#include "recorder/reorg.h"

int reorg(const QString &)
{
    return -1;
}
