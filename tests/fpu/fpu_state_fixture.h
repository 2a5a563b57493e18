// A private x87 state record for tests of the emulator's arithmetic, with helpers to build register
// values from their bit patterns. The emulator under test reaches the record through current_i387.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "fpu/fpu_emu.h"

namespace zv_fpu_test {

inline FPU_register ext(Bit16u sign_exp, Bit64u sig) {
  FPU_register r{};
  r.sign_exp = sign_exp;
  r.sig_lo = (Bit32u)sig;
  r.sig_hi = (Bit32u)(sig >> 32);
  return r;
}

inline bool same_bits(const FPU_register &a, const FPU_register &b) {
  return a.sign_exp == b.sign_exp && a.sig_hi == b.sig_hi && a.sig_lo == b.sig_lo;
}

inline std::string show(const FPU_register &r) {
  char buf[40];
  snprintf(buf, sizeof buf, "%04x:%08x%08x", r.sign_exp, r.sig_hi, r.sig_lo);
  return buf;
}

class FpuState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = current_i387;
    memset(&state_, 0, sizeof state_);
    current_i387 = &state_;
    state_.cwd = 0x037F;
    state_.twd = 0xFFFF;
  }
  void TearDown() override { current_i387 = saved_; }

  // Puts a value into ST(i) with the tag its bits deserve.
  void put(int i, const FPU_register &v) { FPU_copy_to_regi(&v, FPU_tagof(&v), i); }

  i387_state state_;
  i387_state *saved_;
};

}  // namespace zv_fpu_test
