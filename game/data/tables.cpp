/*
 * Converts event, enemy, magic and item records to and from text, one field a line, with the field
 * order written out by hand in each reader and its matching writer. No field names or record marks
 * are stored, so position alone gives a line its meaning, and both sides must change together. The
 * caller sets how many records are handled; a text that ends early yields empty strings and zeros
 * for the rest instead of keeping old values.
 */
#include "game/data/tables.h"

namespace tuvane {

void read_events(TextReader& in, tevent* steps, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    tevent& e = steps[i];
    // Byte fields receive the low eight bits of the parsed integer: 300 arrives as 44 and -1 as
    // 255.
    e.command = in.read_byte();
    e.text = in.read_string();
    e.param_a = in.read_byte();
    e.param_b = in.read_byte();
    e.param_c = in.read_byte();
    e.cond_flag = in.read_byte();
    e.cond_item = in.read_byte();
    e.cond_gold = in.read_int();
    e.branch_event = in.read_byte();
  }
}

void read_enemies(TextReader& in, tenemy* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    tenemy& e = table[i];
    e.name = in.read_string();
    e.description = in.read_string();
    e.picture_file = in.read_string();
    // An empty line is a valid string but not a number: read_int would skip it and take the next
    // line, shifting the fields after it.
    e.hp_base = in.read_int();
    e.attack_base = in.read_int();
    e.spare = in.read_int();
    e.special_kind = in.read_int();
  }
}

void read_magics(TextReader& in, tmagic* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    tmagic& m = table[i];
    m.name = in.read_string();
    m.description = in.read_string();
    m.effect_top = in.read_int();
    m.effect_width = in.read_int();
    m.effect_height = in.read_int();
    m.kind = in.read_int();
    m.level = in.read_int();
    // Even a spare value takes up its line; without this read it would become the next record's
    // name.
    m.spare = in.read_int();
  }
}

void read_items(TextReader& in, titem* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    titem& it = table[i];
    it.name = in.read_string();
    it.description = in.read_string();
    it.count = in.read_byte();
    it.kind = in.read_byte();
    it.value = in.read_int();
  }
}

void write_events(TextWriter& out, const tevent* steps, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const tevent& e = steps[i];
    out.write_int(e.command);
    out.write_string(e.text);
    out.write_int(e.param_a);
    out.write_int(e.param_b);
    out.write_int(e.param_c);
    out.write_int(e.cond_flag);
    out.write_int(e.cond_item);
    out.write_int(e.cond_gold);
    out.write_int(e.branch_event);
  }
}

void write_enemies(TextWriter& out, const tenemy* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const tenemy& e = table[i];
    out.write_string(e.name);
    out.write_string(e.description);
    out.write_string(e.picture_file);
    out.write_int(e.hp_base);
    out.write_int(e.attack_base);
    out.write_int(e.spare);
    out.write_int(e.special_kind);
  }
}

void write_magics(TextWriter& out, const tmagic* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const tmagic& m = table[i];
    out.write_string(m.name);
    out.write_string(m.description);
    out.write_int(m.effect_top);
    out.write_int(m.effect_width);
    out.write_int(m.effect_height);
    out.write_int(m.kind);
    out.write_int(m.level);
    out.write_int(m.spare);
  }
}

void write_items(TextWriter& out, const titem* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const titem& it = table[i];
    // Strings go out unescaped, so a CR inside one would end its line early and shift the fields
    // read back.
    out.write_string(it.name);
    out.write_string(it.description);
    out.write_int(it.count);
    out.write_int(it.kind);
    out.write_int(it.value);
  }
}

}  // namespace tuvane
