#pragma once

// A dark colour scheme as a user sets one for Qt programs: qt6ct's "darker" scheme, used with the
// Fusion style. Its highlight, the accent colour, lies close to both of its row colours (Base and
// AlternateBase), and its placeholder text is a translucent white.

#include <QColor>
#include <QPalette>

#include <utility>

namespace sw::test {

inline QPalette darkerPalette()
{
    QPalette palette;
    const std::pair<QPalette::ColorRole, QColor> colours[] = {
        {QPalette::WindowText, QColor(0xff, 0xff, 0xff)},    {QPalette::Button, QColor(0x42, 0x42, 0x45)},
        {QPalette::Light, QColor(0x97, 0x97, 0x97)},         {QPalette::Midlight, QColor(0x5e, 0x5c, 0x5b)},
        {QPalette::Dark, QColor(0x30, 0x2f, 0x2e)},          {QPalette::Mid, QColor(0x4a, 0x49, 0x47)},
        {QPalette::Text, QColor(0xff, 0xff, 0xff)},          {QPalette::BrightText, QColor(0xff, 0xff, 0xff)},
        {QPalette::ButtonText, QColor(0xff, 0xff, 0xff)},    {QPalette::Base, QColor(0x3d, 0x3d, 0x3d)},
        {QPalette::Window, QColor(0x22, 0x20, 0x20)},        {QPalette::Shadow, QColor(0xe7, 0xe4, 0xe0)},
        {QPalette::Highlight, QColor(0x12, 0x60, 0x8a)},     {QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9)},
        {QPalette::Link, QColor(0x09, 0x86, 0xd3)},          {QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06)},
        {QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a)}, {QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36)},
        {QPalette::ToolTipText, QColor(0xff, 0xff, 0xff)},   {QPalette::PlaceholderText, QColor(0xff, 0xff, 0xff, 0x8f)},
    };
    for (const auto& [role, colour] : colours)
        palette.setColor(role, colour);
    return palette;
}

} // namespace sw::test
