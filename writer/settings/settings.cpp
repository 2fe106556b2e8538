#include "writer/settings/settings.h"

#include <string.h>

#include "writer/naming/frame_name.h"

const char DEFAULT_FRAME_FORMAT[] = "_%04d";

CONFIG config = {"_%04d"};
int32_t Pos = 75;

int config_get(void* data, int /*size*/)
{
    // The host offers a whole blob whenever data is not null.
    if (data != nullptr)
        memcpy(data, &config, sizeof config);
    return CONFIG_BLOB_SIZE;
}

int config_set(const void* data, int size)
{
    if (data == nullptr || size != CONFIG_BLOB_SIZE)
        return 0;
    // A blob from the host's store is outside input: a pattern that could
    // make the formatter read a second argument or overrun is refused here.
    const char* pattern = static_cast<const char*>(data);
    if (!frame_pattern_is_acceptable(pattern, CONFIG_BLOB_SIZE))
        return 0;
    memcpy(&config, data, sizeof config);
    return CONFIG_BLOB_SIZE;
}

const char* frame_format_in_use()
{
    if (frame_pattern_is_acceptable(config.frame_format, sizeof config.frame_format))
        return config.frame_format;
    return DEFAULT_FRAME_FORMAT;
}
