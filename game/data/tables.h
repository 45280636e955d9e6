#pragma once
// The text tables: event files, enemies, special attacks and items; readers and writers.
#include <cstddef>

#include "game/data/textfile.h"
#include "game/state.h"

namespace tuvane {

// Lines per record of each text table.
constexpr std::size_t kEventLines = 9;
constexpr std::size_t kEnemyLines = 7;
constexpr std::size_t kMagicLines = 8;
constexpr std::size_t kItemLines = 5;

// Each reader fills the records in order, field by field: a field that fails to read leaves the
// fields before it with their new values (the error propagates).
void read_events(TextReader& in, tevent* steps, std::size_t count);
void read_enemies(TextReader& in, tenemy* table, std::size_t count);
void read_magics(TextReader& in, tmagic* table, std::size_t count);
void read_items(TextReader& in, titem* table, std::size_t count);

void write_events(TextWriter& out, const tevent* steps, std::size_t count);
void write_enemies(TextWriter& out, const tenemy* table, std::size_t count);
void write_magics(TextWriter& out, const tmagic* table, std::size_t count);
void write_items(TextWriter& out, const titem* table, std::size_t count);

}  // namespace tuvane
