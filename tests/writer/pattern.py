"""The moving test pattern of tools/plughost/test_pattern.h, for the checks
that decode written files with Pillow. Keep the two formulas identical."""

COUNTER_BITS = 16


def pixel(x, y, frame, width, height):
    band = max(height // 12, 1)
    cell = max(width // COUNTER_BITS, 1)
    if y < band and height > 1 and x // cell < COUNTER_BITS:
        bit = COUNTER_BITS - 1 - x // cell
        level = 255 if (frame >> bit) & 1 else 0
        return (level, level, level)
    wide = width - 1 if width > 1 else 1
    tall = height - 1 if height > 1 else 1
    r = (x * 255 // wide + frame * 8) & 255
    g = (y * 255 // tall + frame * 4) & 255
    b = ((x + y) * 127 // (wide + tall) + 64 + frame * 2) & 255
    return (r, g, b)


def picture(frame, width, height):
    """All pixels, row by row from the top, as Pillow's getdata() gives them."""
    return [pixel(x, y, frame, width, height) for y in range(height) for x in range(width)]
