// "move.b": every byte transfer, source first. The form follows from the two
// operand kinds alone. A load needs a register destination, a store a
// register source, so two memory operands never fit.
#include "asm/assembly.h"

namespace vornu {

namespace {

// Each pair goes by its low register, the number a decoded pointer operand carries: 26 stands for
// (r27|r26). ANY is -1 and marks rows that match whatever the operand's number is.
constexpr int X = 26, Y = 28, Z = 30, ANY = -1;

// The memory operands with a form of their own for each direction.
struct PointerRow {
  OperandKind kind;
  int pair;  // the pointer's low register, or ANY
  // Form::None in either column means the operand has no such direction; memory_form passes over
  // it, so a pop is never stored to.
  Form load;
  Form store;
};

const PointerRow pointer_rows[] = {
    {OperandKind::Pointer,       X,   Form::LdX,      Form::StX     },
    {OperandKind::PostIncrement, X,   Form::LdXPlus,  Form::StXPlus },
    {OperandKind::PreDecrement,  X,   Form::LdMinusX, Form::StMinusX},
    {OperandKind::Pointer,       Y,   Form::LdY,      Form::StY     },
    {OperandKind::PostIncrement, Y,   Form::LdYPlus,  Form::StYPlus },
    {OperandKind::PreDecrement,  Y,   Form::LdMinusY, Form::StMinusY},
    {OperandKind::Pointer,       Z,   Form::LdZ,      Form::StZ     },
    {OperandKind::PostIncrement, Z,   Form::LdZPlus,  Form::StZPlus },
    {OperandKind::PreDecrement,  Z,   Form::LdMinusZ, Form::StMinusZ},
    {OperandKind::Pop,           ANY, Form::Pop,      Form::None    },
    {OperandKind::Push,          ANY, Form::None,     Form::Push    },
};

inline bool data_address(const Operand& d) {
  return d.kind == OperandKind::Address && d.value >= 0 && d.value <= 0xFFFF;
}

// The load (reg = the destination) or store (reg = the source) through `mem`.
bool memory_form(Assembly& a, const Operand& mem, int reg, bool store) {
  // Kind and pair must both match: (r29|r28)+ as a source for r5 is PostIncrement with number 28,
  // which gives LdYPlus with 5 in the first field. The register goes in that field for stores too,
  // although it is the source there.
  for (const PointerRow& r : pointer_rows) {
    const Form form = store ? r.store : r.load;
    if (form != Form::None && mem.kind == r.kind && (r.pair == ANY || mem.number == r.pair)) {
      emit_form(a, form, {reg, 0, 0, 0});
      return true;
    }
  }
  if (mem.kind == OperandKind::Port) {
    emit_form(a, store ? Form::Out : Form::In, {reg, 0, mem.number, 0});
    return true;
  }
  if (data_address(mem)) {
    emit_form(a, store ? Form::Sts : Form::Lds, {reg, 0, mem.value, 0});
    return true;
  }
  // X has no displacement form, so 2(r27|r26) returns false here and ends in the displacement
  // message of memory_form_error.
  if (mem.kind == OperandKind::Displacement && (mem.number == Y || mem.number == Z)) {
    const Form form = mem.number == Y ? (store ? Form::StdY : Form::LddY) : (store ? Form::StdZ : Form::LddZ);
    emit_form(a, form, {reg, 0, mem.value, 0});
    return true;
  }
  return false;
}

// The form error of "move.b": what its memory operand cannot be, else that
// of any operation with an immediate form.
[[noreturn, gnu::cold]] void memory_form_error(const Mnemonic& m, const Operand& src, const Operand& dst) {
  const std::string word = m.word;
  const bool src_register = src.kind == OperandKind::Register, dst_register = dst.kind == OperandKind::Register;
  if (src.kind != OperandKind::Immediate && !src_register && !dst_register && dst.kind != OperandKind::Immediate)
    stop_at_operand(m.site, 2, "'" + word + "' moves to or from a register: one of its operands must be one");
  // Two registers never get here, since move_byte has already emitted Mov for them; at most one
  // side is a register and the other is the operand to blame.
  const int k = src_register ? 2 : 1;  // the memory operand
  const Operand& mem = src_register ? dst : src;
  if (src_register || dst_register) {
    if (mem.kind == OperandKind::Displacement)
      stop_at_operand(m.site, k, "a displacement goes with (r29|r28) or (r31|r30), as 2(r29|r28)");
    // An address within 0..65535 beside a register was already emitted by memory_form, so one that
    // arrives here is out of range.
    if (mem.kind == OperandKind::Address)
      stop_at_operand(m.site, k, "address " + std::to_string(mem.value) + " is outside the data space (0..65535)");
    if (mem.kind == OperandKind::Pop && !dst_register) stop_at_operand(m.site, k, "+(sp) is a source only");
    if (mem.kind == OperandKind::Push && !src_register) stop_at_operand(m.site, k, "(sp)- is a destination only");
    if (mem.kind == OperandKind::Pointer || mem.kind == OperandKind::PostIncrement ||
        mem.kind == OperandKind::PreDecrement)
      stop_at_operand(m.site, k, "'" + word + "' points with (r27|r26), (r29|r28) or (r31|r30)");
  }
  const auto bit = [](const Operand& o) {
    return o.kind == OperandKind::StatusBit || o.kind == OperandKind::RegisterBit || o.kind == OperandKind::PortBit;
  };
  // A bit on both sides was stopped by the first check above, so here the other side is a register
  // or an immediate.
  if (bit(src) || bit(dst))
    stop_at_operand(m.site, bit(src) ? 1 : 2, "'" + word + "' moves bytes: a bit goes with 'move.bit'");
  // Passing true says that an immediate source is allowed, so the error names the register below
  // r16 or the value that is too large. That call must not return, as this function is noreturn.
  two_operand_form_error(m, src, dst, true);
}

void move_byte(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind == OperandKind::Register && dst.kind == OperandKind::Register) {
    emit_form(a, Form::Mov, {dst.number, src.number, 0, 0});
    return;
  }
  // LDI reaches only r16..r31. The mask turns a negative byte into its unsigned pattern: #-1 is
  // emitted as 255.
  if (src.kind == OperandKind::Immediate && src.size_class == 1 && dst.kind == OperandKind::Register &&
      dst.number >= 16) {
    emit_form(a, Form::Ldi, {dst.number, 0, src.value & 0xFF, 0});
    return;
  }
  // An immediate that failed the test above also comes through here; it matches no memory kind, so
  // memory_form returns false without emitting and the error follows.
  if (dst.kind == OperandKind::Register && memory_form(a, src, dst.number, false)) return;
  if (src.kind == OperandKind::Register && memory_form(a, dst, src.number, true)) return;
  memory_form_error(m, src, dst);
}

// Both form columns stay None because move_byte picks the form from the operands.
const Mnemonic rows[] = {
    {word_text(Word::MoveB), move_byte, Form::None, Form::None, Site::MoveByteForm, Site::None, 0},
};

}  // namespace

// The count is written out, so it must change along with the rows.
const MnemonicFamily move_byte_family() { return {rows, 1}; }

}  // namespace vornu
