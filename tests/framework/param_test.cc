// Parameter classes: range checks, handlers, dependent lists, choices, texts and lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/param.h"
#include "tests/framework/options_fixture.h"

namespace {

using ParamTest = OptionsTest;

// Collects one (set, value) pair per call of recording_handler. The vector is global, so a test
// empties it before counting calls.
std::vector<std::pair<int, Bit64s>> handler_calls;
// A store passes the value through unchanged and a read adds 1000. The offset lets a test tell the
// handler's answer from the stored number: 7 is read back as 1007.
Bit64s recording_handler(zv_param_c *, int set, Bit64s value) {
  handler_calls.push_back({set, value});
  return value + (set ? 0 : 1000);
}

TEST_F(ParamTest, RangeCheckReportsButKeepsTheValue) {
  zv_param_num_c limited(ZVP_NULL, "limited", "", 1, 4294967295LL, 5);
  // 0 lies just below the minimum of 1. The violation is logged, yet the number is stored as
  // given, so callers can't rely on the range being enforced.
  limited.set(0);
  EXPECT_EQ(limited.get64(), 0);
  EXPECT_TRUE(logged("numerical parameter limited was set to 0, which is out of range 1 to 4294967295"));

  // The message from the first half would otherwise still match the "out of range" search below.
  capture_.clear();
  // A minimum of 0 with a maximum of -1 switches the range check off, so even -77 passes without a
  // message.
  zv_param_num_c unchecked(ZVP_NULL, "unchecked", "", 0, -1, 0);  // maximum all ones
  unchecked.set(-77);
  unchecked.set(INT64_MAX);
  EXPECT_EQ(unchecked.get64(), INT64_MAX);
  EXPECT_FALSE(logged("out of range"));
}

TEST_F(ParamTest, HandlerRunsOnEveryReadAndAfterEveryStore) {
  handler_calls.clear();
  zv_param_num_c p(ZVP_NULL, "p", "", 0, 100000, 3);
  p.set_handler(recording_handler);
  p.set(7);
  EXPECT_EQ(p.get(), 1007);  // the read answer is the handler's
  EXPECT_EQ(p.get64(), 1007);
  // One store and two reads give three calls. The assertion stops the test here if entries are
  // missing, because the next lines index the vector.
  ASSERT_EQ(handler_calls.size(), 3u);
  EXPECT_EQ(handler_calls[0], (std::pair<int, Bit64s>{1, 7}));
  EXPECT_EQ(handler_calls[1], (std::pair<int, Bit64s>{0, 7}));
  p.reset();  // no handler on reset
  EXPECT_EQ(handler_calls.size(), 3u);
}

// Counts set_enabled calls.
class CountingBool : public zv_param_bool_c {
 public:
  CountingBool() : zv_param_bool_c(ZVP_NULL, "counted", "", 0) {}
  void set_enabled(int flag) override {
    calls++;
    zv_param_bool_c::set_enabled(flag);
  }
  int calls = 0;
};

TEST_F(ParamTest, DependentListSkipsItselfAndFollowsValueAndEnabledState) {
  CountingBool flag;
  zv_param_num_c a(ZVP_NULL, "a", "", 0, 10, 0), b(ZVP_NULL, "b", "", 0, 10, 0);
  zv_list_c deps(ZVP_NULL, 3);
  // The flag is a member of its own list. Passing the state on to itself would call the override,
  // and the count of 0 below shows that this does not happen.
  deps.add(&flag);
  deps.add(&a);
  deps.add(&b);
  flag.set_dependent_list(&deps);
  EXPECT_FALSE(a.get_enabled());
  flag.set(1);
  EXPECT_TRUE(a.get_enabled());
  EXPECT_TRUE(b.get_enabled());
  EXPECT_EQ(flag.calls, 0);
  // The qualified call bypasses the counting override and runs the base code, which passes the
  // disabled state on to a and b although the value is still 1.
  flag.zv_param_bool_c::set_enabled(0);  // disabled while its value stays 1
  EXPECT_EQ(flag.get(), 1);
  EXPECT_FALSE(a.get_enabled());
  EXPECT_FALSE(b.get_enabled());
}

TEST_F(ParamTest, ChoicesHaveTheirBaseAndExactNames) {
  // The null pointer ends the names. Two names on a base of 10 give the values 10 and 11.
  const char *names[] = {"ejected", "inserted", nullptr};
  zv_param_enum_c status(ZVP_NULL, "status", "", names, 10, 10);
  EXPECT_EQ(status.get_min(), 10);
  EXPECT_EQ(status.get_max(), 11);
  EXPECT_TRUE(status.set_by_name("inserted"));
  EXPECT_EQ(status.get(), 11);
  EXPECT_EQ(status.find_by_name("Inserted"), -1);
  EXPECT_FALSE(status.set_by_name("Inserted"));
  EXPECT_EQ(status.get(), 11);
}

TEST_F(ParamTest, TextsAreBoundedAndRawBytesCopiedWhole) {
  zv_param_string_c text(ZVP_NULL, "text", "", "", 16);
  // Twenty letters go into a text of size 16, so the last four are dropped.
  text.set("abcdefghijklmnopqrst");
  EXPECT_STREQ(text.get_value_ptr(), "abcdefghijklmnop");
  char small[5];
  // The size passed here includes the terminator, so five bytes hold four letters.
  text.get(small, sizeof small);
  EXPECT_STREQ(small, "abcd");

  zv_param_string_c raw(ZVP_NULL, "raw", "", "", 6);
  raw.get_options()->set(ZV_STROPT_RAW_BYTES);
  // The zeros would end an ordinary string copy after the first byte. The other array differs in
  // its last byte, so a comparison that stopped at a zero would miss it.
  const char bytes[6] = {1, 0, 2, 0, 3, 4};
  raw.set(bytes);
  EXPECT_EQ(memcmp(raw.get_value_ptr(), bytes, 6), 0);
  EXPECT_TRUE(raw.equals(bytes));
  const char other[6] = {1, 0, 2, 0, 3, 5};
  EXPECT_FALSE(raw.equals(other));
}

TEST_F(ParamTest, ListsRefuseOverflowAndBadIndexesAndClonesShareOptions) {
  zv_param_num_c a(ZVP_NULL, "a", "", 0, 1, 0), b(ZVP_NULL, "b", "", 0, 1, 0);
  zv_list_c list(ZVP_NULL, "menu", "", 1);
  list.add(&a);
  list.add(&b);
  EXPECT_EQ(list.get_size(), 1);
  EXPECT_TRUE(logged("list capacity exceeded"));
  EXPECT_EQ(list.get(1), nullptr);
  EXPECT_TRUE(logged("failed assertion \"index >= 0 && index < size\""));
  EXPECT_STREQ(list.get_title()->get_value_ptr(), "menu");

  zv_list_c *copy = list.clone();
  // The clone holds the same pointer, so deleting the clone must leave the stack object a alone.
  EXPECT_EQ(copy->get(0), &a);
  EXPECT_EQ(copy->get_choice()->get(), 1);
  copy->get_options()->set(ZV_LISTOPT_SERIES);
  EXPECT_EQ(list.get_options()->get(), ZV_LISTOPT_SERIES);
  delete copy;
}

TEST_F(ParamTest, ShadowNumberReadsAndWritesABitField) {
  Bit32u var = 0xF0F0F0F0;
  zv_shadow_num_c field(ZVP_NULL, "field", "", &var, 11, 8);
  EXPECT_EQ(field.get64(), 0x0);  // bits 8..10 of 0xF0 = 0
  // 5 shifted left by 8 is 0x500, and the bits outside the field keep their values.
  field.set(5);
  EXPECT_EQ(var, 0xF0F0F5F0u);
  EXPECT_EQ(field.get64(), 5);

  Bit32u flags = 0;
  zv_shadow_bool_c bit(ZVP_NULL, "bit", "", &flags, 3);
  // Any nonzero value counts as 1, giving 1 << 3 = 8. Shifting the raw 3 would give 24 and spill
  // into bit 4.
  bit.set(3);
  EXPECT_EQ(flags, 8u);
  EXPECT_EQ(bit.get(), 1);
}

}  // namespace
