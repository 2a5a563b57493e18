// The integer SIMD additions of later processors that share the MMX opcode space.
#include "fpu/not_built.h"

// The suffix has to be a string literal, because ZV_NOT_BUILT joins it to the handler name by
// literal concatenation, giving a text that starts "PSHUFW_PqQqIb: required SSE".
#define ZV_SSE_OR_3DNOW(handler) ZV_NOT_BUILT(handler, "required SSE or 3DNOW, use --enable-sse or --enable-3dnow options")
#define ZV_SSE2(handler) ZV_NOT_BUILT(handler, "required SSE2, use --enable-sse option")

// Each use expands to a complete member function definition, so no semicolon follows.
ZV_SSE_OR_3DNOW(PSHUFW_PqQqIb)
ZV_SSE_OR_3DNOW(PINSRW_PqEdIb)
ZV_SSE_OR_3DNOW(PEXTRW_PqEdIb)
ZV_SSE2(PADDQ_PqQq)
ZV_SSE_OR_3DNOW(PMOVMSKB_GdPRq)
ZV_SSE_OR_3DNOW(PMINUB_PqQq)
ZV_SSE_OR_3DNOW(PMAXUB_PqQq)
ZV_SSE_OR_3DNOW(PAVGB_PqQq)
ZV_SSE_OR_3DNOW(PAVGW_PqQq)
ZV_SSE_OR_3DNOW(PMULHUW_PqQq)
ZV_SSE_OR_3DNOW(MOVNTQ_MqPq)
ZV_SSE_OR_3DNOW(PMINSW_PqQq)
ZV_SSE_OR_3DNOW(PMAXSW_PqQq)
ZV_SSE2(PMULUDQ_PqQq)
ZV_SSE_OR_3DNOW(PSADBW_PqQq)
ZV_SSE_OR_3DNOW(MASKMOVQ_PqPRq)
ZV_SSE2(PSUBQ_PqQq)
