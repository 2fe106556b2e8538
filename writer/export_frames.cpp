#include "export_frames.h"

int export_frames(const OUTPUT_INFO* /*oip*/)
{
    return 0;   // placeholder until the export loop lands
}
