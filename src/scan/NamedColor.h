#pragma once

namespace sw {

// The toolkit's named colours that rows use for their symbols; the views map them to real colours.
enum class NamedColor {
    blue,
    orange,
    red,
    purple,
    indigo,
    teal,
    pink,
    mint,
    green,
    cyan,
    yellow,
    brown,
    gray,
    primary,
    secondary,
};

} // namespace sw
