// The table builder's two rules, which make a mistake in the opcode map fail
// m68k_core_build_table: every opcode a family puts must match the family's bit pattern, and no
// slot may be put twice.
#include <gtest/gtest.h>

#include <vector>

#include "m68k/table.h"

namespace {

// A pattern reads as fixed bits and their values; this fails to compile when it reads wrongly.
static_assert(m68k::pattern("1101 ---0 ---- ----").value == 0xD000 && m68k::pattern("1101 ---0 ---- ----").fixed == 0xF100);
static_assert(m68k::pattern("0100 1110 0111 0011").value == 0x4E73 && m68k::pattern("0100 1110 0111 0011").fixed == 0xFFFF);

void first(m68k::state&, uint32_t) {}
void second(m68k::state&, uint32_t) {}

struct builder_case {
    const char* name;
    std::vector<uint32_t> puts;   // opcodes put, in order, in the family "0101 ---1 ---- ----"
    bool failed;
};

class table_rules : public ::testing::TestWithParam<builder_case> {};

TEST_P(table_rules, refuses_what_the_map_does_not_allow) {
    std::vector<m68k::handler> slots(65536, nullptr);
    m68k::table_builder b(slots.data());
    b.family(m68k::pattern("0101 ---1 ---- ----"));
    for (uint32_t op : GetParam().puts) b.put(op, first);
    b.fill_rest(second);
    EXPECT_EQ(b.failed(), GetParam().failed);
    // What was refused is not written: the first put of a slot stays.
    for (uint32_t op : GetParam().puts)
        if (op <= 0xFFFF && (op & 0xF100) == 0x5100) {
            EXPECT_EQ(slots[op], first) << std::hex << op;
        }
    EXPECT_EQ(slots[0x0000], second) << "slots no family put get the rest";
}

INSTANTIATE_TEST_SUITE_P(m68k, table_rules,
                         ::testing::Values(builder_case{"InsideThePatternOnce", {0x5100, 0x5F3F, 0x51C8}, false},
                                           builder_case{"SlotPutTwice", {0x5100, 0x5148, 0x5100}, true},
                                           builder_case{"FixedBitWrong", {0x5000}, true},
                                           builder_case{"OtherGroup", {0x6100}, true},
                                           builder_case{"BeyondSixteenBits", {0x15100}, true}),
                         [](const ::testing::TestParamInfo<builder_case>& info) { return info.param.name; });

}  // namespace
