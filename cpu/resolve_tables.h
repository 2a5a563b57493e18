// The six effective-address function tables the decoder picks from (cpu/resolve.cc).
#pragma once

#include "cpu/cpu.h"

extern const ZvExecutePtr_t ZvResolve16Mod0[8];
extern const ZvExecutePtr_t ZvResolve16Mod1or2[8];
extern const ZvExecutePtr_t ZvResolve32Mod0[8];
extern const ZvExecutePtr_t ZvResolve32Mod1or2[8];
extern const ZvExecutePtr_t ZvResolve32Mod0Base[8];
extern const ZvExecutePtr_t ZvResolve32Mod1or2Base[8];
