#pragma once
// Everything of the terminal library in one include.

#include <term/block.hpp>
#include <term/buffer.hpp>
#include <term/error.hpp>
#include <term/key.hpp>
#include <term/layout.hpp>
#include <term/paragraph.hpp>
#include <term/rect.hpp>
#include <term/style.hpp>
#include <term/table.hpp>
#include <term/terminal.hpp>
#include <term/text.hpp>
#include <term/unicode.hpp>
