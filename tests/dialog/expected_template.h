// The settings dialog as its template must describe it: the dialog's own
// properties and its seven controls, in tab order.
#pragma once

#include <windows.h>
#include <stdint.h>

struct ExpectedControl {
    uint16_t class_atom;        // 0 when the class is given by name
    const char16_t* class_name; // null when given by atom
    uint16_t id;
    const char16_t* text;
    uint32_t style;
    int16_t x, y, cx, cy;
};

constexpr uint32_t EXPECTED_DIALOG_STYLE = 0x90C800C4;
constexpr int16_t EXPECTED_DIALOG_CX = 128;
constexpr int16_t EXPECTED_DIALOG_CY = 114;
const char16_t EXPECTED_CAPTION[] = u"Mivoletの設定";
constexpr uint16_t EXPECTED_POINT_SIZE = 9;
const char16_t EXPECTED_FONT[] = u"ＭＳ Ｐゴシック";

const ExpectedControl EXPECTED_CONTROLS[] = {
    {0x0080, nullptr, 1, u"OK", 0x50010300, 8, 92, 52, 14},
    {0x0080, nullptr, 2, u"ｷｬﾝｾﾙ", 0x50010300, 68, 92, 52, 14},
    {0x0082, nullptr, 0xFFFF, u"連番ファイル名の付け方", 0x50000000, 8, 8, 76, 8},
    {0x0082, nullptr, 0xFFFF, u"%d = 番号 ( printfのように使えます )", 0x50000000, 8, 20, 112, 8},
    {0x0081, nullptr, 100, u"", 0x50810000, 8, 34, 112, 12},
    {0x0082, nullptr, 101, u"", 0x50000000, 8, 56, 112, 8},
    {0, u"msctls_trackbar32", 102, u"", 0x50010009, 8, 72, 112, 12},
};
