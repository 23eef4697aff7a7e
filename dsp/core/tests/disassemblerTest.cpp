/*
 * Pins the exact text, word count, symbol handling and branch targets of the disassembler against
 * tables of opcode words. A table row goes through expectGolden into Disassembler::disassemble,
 * while tests that need the separate parts call disassembleToLine and look at the Line or at
 * formatLine's text. The two golden tables also feed a coverage test, which decodes their words
 * again and demands that no instruction is left out. Branch targets and relative loop ends in the
 * expected texts depend on the program counter 0x100 at which the rows are disassembled.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/core/disassembler.h"
#include "dsp/core/memory.h"
#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		// opB is the word that would follow opA in program memory, and it is handed over even for
		// one-word forms. words is the expected return value: 1 or 2 words consumed, or 0 where
		// the text is a dc line.
		struct GoldenCase
		{
			TWord opA;
			TWord opB;
			uint32_t words;
			const char* text;
		};

		// Disassembled at pc 0x100 without symbols
		constexpr TWord GoldenPc = 0x100;

		// Uses EXPECT rather than ASSERT so that one wrong row does not hide the rows after it.
		// Both messages carry the opcode pair in hex, because the loops over the tables give no
		// other hint which row failed.
		void expectGolden(Disassembler& _d, const GoldenCase& _c, const TWord _pc = GoldenPc)
		{
			std::string text;
			const auto words = _d.disassemble(text, _c.opA, _c.opB, _pc);
			EXPECT_EQ(text, _c.text) << std::hex << _c.opA << " " << _c.opB;
			EXPECT_EQ(words, _c.words) << std::hex << _c.opA << " " << _c.opB;
		}

		// disasm is constructed from opcodes, and members are initialised in declaration order, so
		// opcodes has to stay above it. GoogleTest creates a new fixture object for each TEST_F,
		// so symbols registered in one test do not reach the next.
		struct DisassemblerTest : testing::Test
		{
			Opcodes opcodes;
			Disassembler disasm{opcodes};

			// Drops the word count, for checks that look at plain text or columns alone.
			std::string text(const TWord _opA, const TWord _opB = 0, const TWord _pc = GoldenPc)
			{
				std::string s;
				disasm.disassemble(s, _opA, _opB, _pc);
				return s;
			}
		};
	}

	// One row per form of the non-parallel instruction families
	const GoldenCase g_nonParallelCases[] =
	{
		{0x000000, 0x000000, 1, "nop  "},
		{0x000200, 0x000000, 1, "debug  "},
		{0x00008c, 0x000000, 1, "enddo  "},
		{0x000005, 0x000000, 1, "illegal  "},
		{0x000003, 0x000000, 1, "pflush  "},
		{0x000001, 0x000000, 1, "pflushun  "},
		{0x000002, 0x000000, 1, "pfree  "},
		{0x000084, 0x000000, 1, "reset  "},
		{0x000004, 0x000000, 1, "rti  "},
		{0x00000c, 0x000000, 1, "rts  "},
		{0x000087, 0x000000, 1, "stop  "},
		{0x000006, 0x000000, 1, "trap  "},
		{0x000086, 0x000000, 1, "wait  "},
		{0x000212, 0x000000, 1, "brkne  "},
		{0x00030a, 0x000000, 1, "debugeq  "},
		{0x00001f, 0x000000, 1, "traple  "},
		{0x015080, 0x000000, 1, "add     #<$10,a"},
		{0x017f8e, 0x000000, 1, "and     #<$3f,b"},
		{0x014185, 0x000000, 1, "cmp     #<$1,a"},
		{0x014283, 0x000000, 1, "eor     #<$2,a"},
		{0x014382, 0x000000, 1, "or      #<$3,a"},
		{0x01448c, 0x000000, 1, "sub     #<$4,b"},
		{0x0140c0, 0x123456, 2, "add     #>$123456,a"},
		{0x0140ce, 0x0000ff, 2, "and     #>$ff,b"},
		{0x0140c5, 0x800000, 2, "cmp     #>$800000,a"},
		{0x0140c3, 0x000001, 2, "eor     #>$1,a"},
		{0x0140c2, 0x000002, 2, "or      #>$2,a"},
		{0x0140c4, 0x000003, 2, "sub     #>$3,a"},
		{0x00feb9, 0x000000, 1, "andi    #$fe,ccr"},
		{0x0003fa, 0x000000, 1, "ori     #$3,omr"},
		{0x0000b8, 0x000000, 1, "andi    #$0,mr"},
		{0x0010fb, 0x000000, 1, "ori     #$10,eom"},
		{0x0c1d8a, 0x000000, 1, "asl     #$5,b,a"},
		{0x0c1c2f, 0x000000, 1, "asr     #$17,a,b"},
		{0x0c1e49, 0x000000, 1, "asl     x0,a,b"},
		{0x0c1e74, 0x000000, 1, "asr     a1,b,a"},
		{0x0c1e02, 0x000000, 1, "clb     b,a"},
		{0x0c1ff0, 0x000000, 1, "cmpu    b,a"},
		{0x0c1fff, 0x000000, 1, "cmpu    y1,b"},
		{0x0c1ff4, 0x000000, 1, "cmpu    ?,a"},
		{0x00000b, 0x000000, 1, "dec     b"},
		{0x000008, 0x000000, 1, "inc     a"},
		{0x018068, 0x000000, 1, "div     x1,b"},
		{0x01248d, 0x000000, 1, "dmac    ss x0,y0,a"},
		{0x0125b1, 0x000000, 1, "dmac    su -y0,y0,b"},
		{0x0125c1, 0x000000, 1, "dmac    uu y0,y0,a"},
		{0x0c1a1a, 0x000000, 1, "extract   y0,b,a"},
		{0x0c1a87, 0x000000, 1, "extractu   b1,a,b"},
		{0x0c1800, 0x00c008, 2, "extract   #$c008,a,a"},
		{0x0c1891, 0x001234, 2, "extractu   #$1234,b,b"},
		{0x0c1b28, 0x000000, 1, "insert   x0,a0,a"},
		{0x0c1971, 0x040010, 2, "insert   #$40010,y1,b"},
		{0x0c1e98, 0x000000, 1, "lsl     #$c,a"},
		{0x0c1ec3, 0x000000, 1, "lsr     #$1,b"},
		{0x0c1e1c, 0x000000, 1, "lsl     x1,a"},
		{0x0c1e3f, 0x000000, 1, "lsr     y1,b"},
		{0x0c1b85, 0x000000, 1, "merge   a1,b"},
		{0x01db1d, 0x000000, 1, "norm    r3,b"},
		{0x0c1e2a, 0x000000, 1, "normf   y0,a"},
		{0x0103d2, 0x000000, 1, "mac     x0,#$3,a"},
		{0x0117ff, 0x000000, 1, "macr    -x1,#$17,b"},
		{0x0101c0, 0x000000, 1, "mpy     y1,#$1,a"},
		{0x0108e5, 0x000000, 1, "mpyr    -y0,#$8,a"},
		{0x0141d2, 0x400000, 2, "maci    #>$400000,y0,a"},
		{0x0141ff, 0x7fffff, 2, "macri   -#>$7fffff,y1,b"},
		{0x0141e0, 0x000010, 2, "mpyi    #>$10,x1,a"},
		{0x0141c5, 0x000020, 2, "mpyri   -#>$20,x0,a"},
		{0x012680, 0x000000, 1, "macsu   x0,x0,a"},
		{0x0126ff, 0x000000, 1, "macuu   -x1,y1,b"},
		{0x012788, 0x000000, 1, "mpysu   x1,x1,a"},
		{0x0127c9, 0x000000, 1, "mpyuu   y1,y1,a"},
		{0x0d1040, 0x000010, 2, "bcc     func_000110"},
		{0x0d1007, 0xfffff0, 2, "bsgt    int_0000f0"},
		{0x05a410, 0x000000, 1, "beq     func_000110"},
		{0x0513df, 0x000000, 1, "bsge    int_0000ff"},
		{0x0d1d48, 0x000000, 1, "bcs     r5"},
		{0x0d1809, 0x000000, 1, "bslt    r0"},
		{0x0d10c0, 0x000200, 2, "bra     func_000300"},
		{0x0d1080, 0xffff00, 2, "bsr     int_000000"},
		{0x050e00, 0x000000, 1, "bra     int_000000"},
		{0x050804, 0x000000, 1, "bsr     func_000104"},
		{0x0d1fc0, 0x000000, 1, "bra     r7"},
		{0x0d1980, 0x000000, 1, "bsr     r1"},
		{0x0e21a4, 0x000000, 1, "jne     func_0001a4"},
		{0x0f3040, 0x000000, 1, "jspl    int_000040"},
		{0x0af0a4, 0x002000, 2, "jnn     func_002000"},
		{0x0be2a5, 0x000000, 1, "jsec    (r2)"},
		{0x0af080, 0x001234, 2, "jmp     func_001234"},
		{0x0bee80, 0x000000, 1, "jsr     (r6+n6)"},
		{0x0c0fff, 0x000000, 1, "jmp     func_000fff"},
		{0x0d0000, 0x000000, 1, "jsr     int_000000"},
		{0x0b5917, 0x000000, 1, "bchg    #$17,x:(r1)+"},
		{0x0a7041, 0x000010, 2, "bclr    #$1,y:>$10"},
		{0x0a7022, 0xffffc3, 2, "bset    #$2,x:<<$ffffc3"},
		{0x0b7c20, 0x000000, 1, "btst    #$0,x:-(r4)"},
		{0x0b3f04, 0x000000, 1, "bchg    #$4,x:$3f"},
		{0x0a0040, 0x000000, 1, "bclr    #$0,y:$0"},
		{0x0a0527, 0x000000, 1, "bset    #$7,x:$5"},
		{0x0b0628, 0x000000, 1, "btst    #$8,x:$6"},
		{0x0b8503, 0x000000, 1, "bchg    #$3,x:<<$ffffc5"},
		{0x0abf40, 0x000000, 1, "bclr    #$0,y:<<$ffffff"},
		{0x0a8322, 0x000000, 1, "bset    #$2,x:<<$ffffc3"},
		{0x0baa2d, 0x000000, 1, "btst    #$d,x:<<$ffffea"},
		{0x014003, 0x000000, 1, "bchg    #$3,x:<<$ffff80"},
		{0x013f40, 0x000000, 1, "bclr    #$0,y:<<$ffffbf"},
		{0x010220, 0x000000, 1, "bset    #$0,x:<<$ffff82"},
		{0x014129, 0x000000, 1, "btst    #$9,x:<<$ffff81"},
		{0x0bc441, 0x000000, 1, "bchg    #$1,x0"},
		{0x0ace40, 0x000000, 1, "bclr    #$0,a"},
		{0x0af96f, 0x000000, 1, "bset    #$f,sr"},
		{0x0bd060, 0x000000, 1, "btst    #$0,r0"},
		{0x0c9801, 0x000010, 2, "brclr   #$1,x:(r0)+,func_000110"},
		{0x0c82e0, 0xfffffe, 2, "brset   #$0,y:$2,int_0000fe"},
		{0x0dc405, 0x000000, 2, "bsclr   #$5,x:<<$ffffc4,func_000100"},
		{0x0484e0, 0x000100, 2, "bsset   #$0,y:<<$ffff84,func_000200"},
		{0x0ccf97, 0x000002, 2, "brclr   #$17,b,func_000102"},
		{0x0ca720, 0x000003, 2, "brset   #$0,x:(r7),func_000103"},
		{0x0d9100, 0x000003, 2, "bsclr   #$0,x:(r1)-,func_000103"},
		{0x0d8920, 0x000003, 2, "bsset   #$0,x:(r1)+n1,func_000103"},
		{0x0c8180, 0x000003, 2, "brclr   #$0,x:$1,func_000103"},
		{0x0d8180, 0x000003, 2, "bsclr   #$0,x:$1,func_000103"},
		{0x0d81a0, 0x000003, 2, "bsset   #$0,x:$1,func_000103"},
		{0x0cc100, 0x000003, 2, "brclr   #$0,x:<<$ffffc1,func_000103"},
		{0x0cc120, 0x000003, 2, "brset   #$0,x:<<$ffffc1,func_000103"},
		{0x0dc120, 0x000003, 2, "bsset   #$0,x:<<$ffffc1,func_000103"},
		{0x048100, 0x000003, 2, "brclr   #$0,x:<<$ffff81,func_000103"},
		{0x048120, 0x000003, 2, "brset   #$0,x:<<$ffff81,func_000103"},
		{0x048180, 0x000003, 2, "bsclr   #$0,x:<<$ffff81,func_000103"},
		{0x0cc1a0, 0x000003, 2, "brset   #$0,x1,func_000103"},
		{0x0dc180, 0x000003, 2, "bsclr   #$0,x1,func_000103"},
		{0x0dc1a0, 0x000003, 2, "bsset   #$0,x1,func_000103"},
		{0x0a5881, 0x000010, 2, "jclr    #$1,x:(r0)+,int_000010"},
		{0x0b60c0, 0x000110, 2, "jsclr   #$0,y:(r0),func_000110"},
		{0x0a42a0, 0x000120, 2, "jset    #$0,x:(r2)-n2,func_000120"},
		{0x0b6ba0, 0x000130, 2, "jsset   #$0,x:(r3+n3),func_000130"},
		{0x0a02c0, 0x000200, 2, "jclr    #$0,$2,func_000200"},
		{0x0b0380, 0x000200, 2, "jsclr   #$0,$3,func_000200"},
		{0x0a04a0, 0x000200, 2, "jset    #$0,$4,func_000200"},
		{0x0b05a0, 0x000200, 2, "jsset   #$0,$5,func_000200"},
		{0x0a8382, 0x000300, 2, "jclr    #$2,x:<<$ffffc3,func_000300"},
		{0x0b8380, 0x000300, 2, "jsclr   #$0,x:<<$ffffc3,func_000300"},
		{0x0a83a0, 0x000300, 2, "jset    #$0,x:<<$ffffc3,func_000300"},
		{0x0b83a0, 0x000300, 2, "jsset   #$0,x:<<$ffffc3,func_000300"},
		{0x018380, 0x000300, 2, "jclr    #$0,x:<<$ffff83,func_000300"},
		{0x01c380, 0x000300, 2, "jsclr   #$0,x:<<$ffff83,func_000300"},
		{0x0183e0, 0x000300, 2, "jset    #$0,y:<<$ffff83,func_000300"},
		{0x01c3a0, 0x000300, 2, "jsset   #$0,x:<<$ffff83,func_000300"},
		{0x0ac400, 0x000300, 2, "jclr    #$0,x0,func_000300"},
		{0x0bc500, 0x000300, 2, "jsclr   #$0,x1,func_000300"},
		{0x0ac620, 0x000300, 2, "jset    #$0,y0,func_000300"},
		{0x0bc720, 0x000300, 2, "jsset   #$0,y1,func_000300"},
		{0x065a40, 0x0001ff, 2, "do      y:(r2)+,p:>$200"},
		{0x061000, 0x0001ff, 2, "do      x:$10,>$200"},
		{0x062381, 0x0001ff, 2, "do      #<$123,>$200"},
		{0x06e400, 0x0001ff, 2, "do      m4,>$200"},
		{0x000203, 0x000010, 2, "do forever,   >$11"},
		{0x066210, 0x000010, 2, "dor     x:(r2),>*+$11"},
		{0x061050, 0xfffffd, 2, "dor     y:$10,>*-$2"},
		{0x064090, 0xffffff, 2, "dor     #<$40,>*"},
		{0x06fe10, 0x000020, 2, "dor     la,>*+$21"},
		{0x000202, 0x000010, 2, "dor forever,   >*+$11"},
		{0x065920, 0x000000, 1, "rep     x:(r1)+"},
		{0x067060, 0x000020, 0, "dc      $067060"},
		{0x061160, 0x000000, 1, "rep     $11"},
		{0x0610a0, 0x000000, 1, "rep     #<$10"},
		{0x06d820, 0x000000, 1, "rep     n0"},
		{0x04c211, 0x000000, 1, "lra     r2,r1"},
		{0x044045, 0x000040, 2, "lra     >*+$40,x1"},
		{0x044a12, 0x000000, 1, "lua     (r2)+n2,r2"},
		{0x045018, 0x000000, 1, "lua     (r0)-,n0"},
		{0x040352, 0x000000, 1, "lua     (r3+$5),r2"},
		{0x0439f9, 0x000000, 1, "lua     (r1-$1),n1"},
		{0x0a71c4, 0x000100, 2, "move    x:(r1+$100),x0"},
		{0x0b728e, 0xffff00, 2, "move    a,y:(r2-$100)"},
		{0x0213d5, 0x000000, 1, "move    x:(r3+$5),x1"},
		{0x03fcef, 0x000000, 1, "move    b,y:(r4-$1)"},
		{0x05d821, 0x000000, 1, "move    x:(r0)+,m1"},
		{0x05f439, 0x000300, 2, "move    #>$300,sr"},
		{0x05707e, 0x001234, 2, "move    la,y:>$1234"},
		{0x05833a, 0x000000, 1, "move    x:$3,omr"},
		{0x05037b, 0x000000, 1, "move    sp,y:$3"},
		{0x0444bf, 0x000000, 1, "move    lc,x0"},
		{0x04d0aa, 0x000000, 1, "move    r0,ep"},
		{0x0530b0, 0x000000, 1, "move    #$30,vba"},
		{0x07d9a0, 0x000000, 1, "move    p:(r1)+,m0"},
		{0x077084, 0x001000, 2, "move    x0,p:>$1000"},
		{0x07a005, 0x000000, 1, "move    p:<$20,x1"},
		{0x072105, 0x000000, 1, "move    x1,p:<$21"},
		{0x08d8c5, 0x000000, 1, "movep   y:(r0)+,x:<<$ffffc5"},
		{0x09f4bf, 0x800001, 2, "movep   #>$800001,y:<<$ffffff"},
		{0x085885, 0x000000, 1, "movep   x:<<$ffffc5,x:(r0)+"},
		{0x07e103, 0x000000, 1, "movep   x:(r1),x:<<$ffff83"},
		{0x0721c4, 0x000000, 1, "movep   y:<<$ffff84,y:(r1)"},
		{0x09da46, 0x000000, 1, "movep   p:(r2)+,y:<<$ffffc6"},
		{0x085a46, 0x000000, 1, "movep   x:<<$ffffc6,p:(r2)+"},
		{0x00da06, 0x000000, 1, "movep   p:(r2)+,x:<<$ffff86"},
		{0x009a46, 0x000000, 1, "movep   y:<<$ffff86,p:(r2)+"},
		{0x08c43e, 0x000000, 1, "movep   x0,x:<<$fffffe"},
		{0x094e3e, 0x000000, 1, "movep   y:<<$fffffe,a"},
		{0x04c5c2, 0x000000, 1, "movep   x1,x:<<$ffffa2"},
		{0x044522, 0x000000, 1, "movep   y:<<$ffff82,x1"},
		{0x0bd881, 0x000000, 1, "plock   (r0)+"},
		{0x0af081, 0x000400, 2, "punlock   p:$400"},
		{0x00000f, 0x000010, 2, "plockr   >*+$10"},
		{0x00000e, 0xfffff0, 2, "punlockr   >*-$10"},
		{0x02a040, 0x000000, 1, "teq     x0,a"},
		{0x020008, 0x000000, 1, "tcc     a,b"},
		{0x03725b, 0x000000, 1, "tgt     y0,b r2,r3"},
		{0x02f807, 0x000000, 1, "tle     r0,r7"},
		{0x0bf0d0, 0x000040, 0, "dc      $0bf0d0"},
		{0x0adbc0, 0x000000, 1, "vsl     a,0,l:(r3)+"},
	};

	// ALU operations, parallel moves and their combinations
	const GoldenCase g_parallelCases[] =
	{
		{0x200026, 0x000000, 1, "abs     a"},
		{0x20000e, 0x000000, 1, "subr    a,b"},
		{0x200080, 0x000000, 1, "mpy     x0,x0,a"},
		{0x2000ff, 0x000000, 1, "macr    -y1,x1,b"},
		{0x2000c6, 0x000000, 1, "mac     -x0,y1,a"},
		{0x20001d, 0x000000, 1, "max     a,b"},
		{0x200015, 0x000000, 1, "maxm    a,b"},
		{0x200042, 0x000000, 1, "or      x0,a"},
		{0x200021, 0x000000, 1, "adc     x,a"},
		{0x200039, 0x000000, 1, "adc     y,b"},
		{0x200001, 0x000000, 1, "tfr     b,a"},
		{0x200008, 0x000000, 0, "dc      $200008"},
		{0x200002, 0x000000, 1, "addr    b,a"},
		{0x200012, 0x000000, 1, "addl    b,a"},
		{0x20001a, 0x000000, 1, "addl    a,b"},
		{0x200013, 0x000000, 1, "clr     a"},
		{0x200003, 0x000000, 1, "tst     a"},
		{0x20000b, 0x000000, 1, "tst     b"},
		{0x200033, 0x000000, 1, "lsl     a"},
		{0x20002b, 0x000000, 1, "lsr     b"},
		{0x200027, 0x000000, 1, "ror     a"},
		{0x200037, 0x000000, 1, "rol     a"},
		{0x200036, 0x000000, 1, "neg     a"},
		{0x20003e, 0x000000, 1, "neg     b"},
		{0x20001e, 0x000000, 1, "subl    a,b"},
		{0x200017, 0x000000, 1, "not     a"},
		{0x200011, 0x000000, 1, "rnd     a"},
		{0x200019, 0x000000, 1, "rnd     b"},
		{0x200056, 0x000000, 1, "and     y0,a"},
		{0x20007a, 0x000000, 1, "or      y1,b"},
		{0x200063, 0x000000, 1, "eor     x1,a"},
		{0x200054, 0x000000, 1, "sub     y0,a"},
		{0x20000c, 0x000000, 1, "sub     a,b"},
		{0x20009f, 0x000000, 1, "macr    -y0,y0,b"},
		{0x2000a3, 0x000000, 1, "macr    x1,x0,a"},
		{0x20002f, 0x000000, 1, "ror     b"},
		{0x200005, 0x000000, 1, "cmp     b,a"},
		{0x20000a, 0x000000, 1, "addr    a,b"},
		{0x200016, 0x000000, 1, "subl    b,a"},
		{0x200006, 0x000000, 1, "subr    b,a"},
		{0x200045, 0x000000, 1, "cmp     x0,a"},
		{0x20004d, 0x000000, 1, "cmp     x0,b"},
		{0x200047, 0x000000, 1, "cmpm    x0,a"},
		{0x200031, 0x000000, 1, "adc     y,a"},
		{0x202a26, 0x000000, 1, "abs     a               ifeq"},
		{0x203340, 0x000000, 1, "add     x0,a            ifpl.u"},
		{0x202a00, 0x000000, 0, "dc      $202a00"},
		{0x200000, 0x000000, 0, "dc      $200000"},
		{0x230026, 0x000000, 0, "dc      $230026"},
		{0x3f8000, 0x000000, 1, "move    #$80,n7"},
		{0x21c400, 0x000000, 1, "move    a,x0"},
		{0x21c440, 0x000000, 1, "add     x0,a            a,x0"},
		{0x204800, 0x000000, 1, "move    (r0)+n0"},
		{0x205a10, 0x000000, 1, "add     b,a             (r2)+"},
		{0x44f400, 0x001234, 2, "move    #>$1234,x0"},
		{0x44f456, 0x001234, 2, "and     y0,a            #>$1234,x0"},
		{0x45d800, 0x000000, 1, "move    x:(r0)+,x1"},
		{0x4e5800, 0x000000, 1, "move    y0,y:(r0)+"},
		{0x4ef000, 0x000012, 2, "move    y:>$12,y0"},
		{0x4c7000, 0xffffc5, 2, "move    x0,y:<<$ffffc5"},
		{0x457000, 0xffff80, 2, "move    x1,x:<<$ffff80"},
		{0x450500, 0x000000, 1, "move    x1,x:$5"},
		{0x4d8546, 0x000000, 1, "and     x0,a            y:$5,x1"},
		{0x1a5846, 0x000000, 1, "and     x0,a            b,x0            a,y:(r0)+"},
		{0x18d800, 0x000000, 1, "move    b,x0            y:(r0)+,y0"},
		{0x10f400, 0x000010, 2, "move    a,x0            #>$10,y0"},
		{0x081826, 0x000000, 1, "abs     a               a,x:(r0)+       x0,a"},
		{0x099800, 0x000000, 1, "move    y0,b            b,y:(r0)+"},
		{0x1cd800, 0x000000, 1, "move    b,x1            y:(r0)+,y0"},
		{0x134800, 0x000000, 1, "move    a,x0            b,y:(r0)+n0"},
		{0x083000, 0x000020, 2, "move    a,x:>$20        x0,a"},
		{0x09b000, 0xffffc2, 2, "move    y0,b            b,y:<<$ffffc2"},
		{0x4ad800, 0x000000, 1, "move    l:(r0)+,ab"},
		{0x42f000, 0x001234, 2, "move    l:>$1234,x"},
		{0x407000, 0x001234, 2, "move    a10,l:>$1234"},
		{0x4b0300, 0x000000, 1, "move    ba,l:<$3"},
		{0x438400, 0x000000, 1, "move    l:<$4,y"},
		{0xf08026, 0x000000, 1, "abs     a               x:(r0),x0       y:(r4)+,y0"},
		{0xc08000, 0x000000, 1, "move    x:(r0),x0       y:(r4),y0"},
		{0x884c00, 0x000000, 1, "move    a,x:(r4)+n4     y0,y:(r2)"},
		{0x9bf9d6, 0x000000, 1, "mac     -y0,x0,a        x:(r1)+,a       b,y:(r7)+n7"},
		{0x00f400, 0x000000, 2, "movep   #>$0,x:<<$ffff80"},
		{0x45d808, 0x000000, 1, "add     x:(r0)+,x1"},
		{0x202a08, 0x000000, 1, "add     ifeq"},
		{0x200040, 0x000000, 1, "add     x0,a"},
		{0x200032, 0x000000, 1, "asl     a"},
		{0x20002a, 0x000000, 1, "asr     b"},
		{0x200081, 0x000000, 1, "mpyr    x0,x0,a"},
		{0x200035, 0x000000, 1, "sbc     y,a"},
		{0x129826, 0x000000, 1, "abs     a               x:(r0)+,x0      b,y0"},
		{0x10b400, 0x000010, 2, "move    #>$10,x0        a,y0"},
	};

	// No symbols are registered here, so a program address prints as a generated name: int_ below
	// 0x100 and func_ from 0x100 on. For bcc, 0x0d1040 with extension 0x10 gives 0x100 + 0x10 =
	// 0x110, hence func_000110; bsgt with 0xfffff0 goes back by 0x10 to 0xf0, hence int_0000f0. DO
	// stores the last address of its loop while the text shows the address after it, so 0x1ff
	// prints as >$200. DOR adds the same one to its displacement: 0xfffffd is -3 and prints as
	// >*-$2.
	TEST_F(DisassemblerTest, NonParallelFamilies)
	{
		for (const auto& c : g_nonParallelCases)
			expectGolden(disasm, c);
	}

	// One word can carry an ALU operation and a move, and the text joins them: 0x200040 is add
	// x0,a alone, and 0x21c440 appends a,x0. Without an ALU part the mnemonic becomes move. Some
	// rows expect a dc line and a count of 0, such as 0x200000, where neither half holds an
	// operation.
	TEST_F(DisassemblerTest, ParallelForms)
	{
		for (const auto& c : g_parallelCases)
			expectGolden(disasm, c);
	}

	// Keeps the golden tables complete: an instruction added to g_opcodes without a row in one of
	// the tables makes this test fail and print its syntax. A row counts for both halves of its
	// word, so 0x21c440 covers the addition and the register move together.
	TEST_F(DisassemblerTest, GoldenTablesCoverEveryInstruction)
	{
		// Indexed by the Instruction value, so its size has to cover the values that
		// isValidInstruction lets through.
		std::vector<int> seen(InstructionCount);
		std::vector<GoldenCase> all(std::begin(g_nonParallelCases), std::end(g_nonParallelCases));
		all.insert(all.end(), std::begin(g_parallelCases), std::end(g_parallelCases));
		{
			for (const auto& c : all)
			{
				Instruction a, b;
				opcodes.getInstructionTypes(c.opA, a, b);
				// A half that is absent must not be used as an index, since its value is no valid
				// instruction. That is why both halves are tested separately.
				if (isValidInstruction(a))
					++seen[a];
				if (isValidInstruction(b))
					++seen[b];
			}
		}
		// Ends before ResolveCache, the value a Line uses to say that there is no instruction, so
		// it needs no golden row.
		for (int i = 0; i < ResolveCache; ++i)
			EXPECT_GT(seen[i], 0) << "no golden text for " << g_opcodes[i].m_syntax;
	}

	// The columns are part of the contract: the mnemonic starts at 0, its operands at 8 and
	// parallel moves at 24 and 40. If the ALU half is missing, the moves shift one column to the
	// left, which the pairs of positions below compare.
	TEST_F(DisassemblerTest, LineLayout)
	{
		// nop whatever follows; dc with six blanks; operands at column 8, moves at 24 and 40
		EXPECT_EQ(text(0, 0x123456), "nop  ");
		// A word that does not decode prints as data, with its value in six hex digits.
		EXPECT_EQ(text(0x0a4038), "dc      $0a4038");
		EXPECT_EQ(text(0x015080), "add     #<$10,a");
		// 0x45d840 and 0x45d800 differ only in the ALU byte. Next to add x0,a the move stands at
		// 24; without an ALU operation it takes the operand column 8.
		EXPECT_EQ(text(0x45d840).find("x:(r0)+,x1"), 24u);
		EXPECT_EQ(text(0x45d800).find("x:(r0)+,x1"), 8u);
		// A double move fills 24 and 40 next to abs a, but 8 and 24 when move itself is the
		// mnemonic.
		EXPECT_EQ(text(0xf08026).find("y:(r4)+,y0"), 40u);
		EXPECT_EQ(text(0xc08000).find("y:(r4),y0"), 24u);
		// The extension word 0x10 is the last address of the loop; the text shows 0x10 + 1.
		EXPECT_EQ(text(0x000203, 0x10), "do forever,   >$11");

		// One Line is reused for three calls, so the checks also show that disassembleToLine
		// overwrites what the previous call left in these fields.
		Disassembler::Line line;
		// A combined word fills both instruction fields: the ALU half goes to instruction and
		// supplies the mnemonic, the move half goes to moveInstruction.
		EXPECT_EQ(disasm.disassembleToLine(line, 0x45d840, 0, 0x20), 1u);
		EXPECT_EQ(line.instruction, Add_SD);
		EXPECT_EQ(line.moveInstruction, Movex_ea);
		EXPECT_EQ(line.pc, 0x20u);
		EXPECT_EQ(line.mnemonic, "add");

		EXPECT_EQ(disasm.disassembleToLine(line, 0x200026, 0, 0), 1u);
		EXPECT_EQ(line.moveInstruction, ResolveCache) << "the empty move is no move part";

		// A caller can recognise an undecodable word by the return value 0 or by ResolveCache in
		// instruction, without comparing the mnemonic.
		EXPECT_EQ(disasm.disassembleToLine(line, 0x0a4038, 0, 0), 0u);
		EXPECT_EQ(line.mnemonic, "dc");
		EXPECT_EQ(line.instruction, ResolveCache);
	}

	// Symbols are kept per memory area: 0x1234 is main in P and pair in L, and the area of the
	// operand picks the name. N holds names for plain numbers. The registrations have to come
	// before the table is run, since names are looked up while a word is disassembled.
	TEST_F(DisassemblerTest, Symbols)
	{
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_N, 0x10, "SIXTEEN"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_P, 0x110, "loopEnd"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_P, 0x1234, "main"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_P, 0x200, "doEnd"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_X, 0xffffc3, "M_HSR"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_X, 0xffff83, "M_QQ3"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_Y, 0x12, "coeff"));
		ASSERT_TRUE(disasm.addSymbol(SymbolArea_L, 0x1234, "pair"));
		// The third argument is a bit mask and not a bit number: 4 names bit 2, which is why bset
		// with bit number 2 on this address prints HSR_HCP.
		ASSERT_TRUE(disasm.addBitSymbol(SymbolArea_X, 0xffffc3, 4, "HSR_HCP"));

		// the first name of an address stays, the last bit name wins
		EXPECT_FALSE(disasm.addSymbol(SymbolArea_P, 0x1234, "other"));
		EXPECT_TRUE(disasm.addBitSymbol(SymbolArea_X, 0xffffc3, 1, "first"));
		// Both calls return true although this one replaces the name given just before; the table
		// below expects HSR_HRDF for bit 0.
		EXPECT_TRUE(disasm.addBitSymbol(SymbolArea_X, 0xffffc3, 1, "HSR_HRDF"));

		// Relative operands are resolved to an address before the lookup. With the pc at 0x100,
		// bcc with 0x10 reaches 0x110, which is loopEnd, and DOR with 0x0f ends at 0x100 + 0x0f +
		// 1, the same address. DO with 0x1ff looks up 0x1ff + 1 = 0x200 and finds doEnd. A bit
		// name needs a known address: x:(r0) leaves it open, so the number stays. An immediate
		// keeps its < or > prefix in front of the name.
		const GoldenCase cases[] =
		{
			{0x015080, 0, 1, "add     #<SIXTEEN,a"},					// N symbol for an immediate
			{0x0140c0, 0x10, 2, "add     #>SIXTEEN,a"},
			{0x0610a0, 0, 1, "rep     #<SIXTEEN"},
			{0x0a8322, 0, 1, "bset    #HSR_HCP,x:<<M_HSR"},				// bit name of a named register
			{0x0a8320, 0, 1, "bset    #HSR_HRDF,x:<<M_HSR"},
			{0x0a7022, 0xffffc3, 2, "bset    #HSR_HCP,x:<<M_HSR"},		// absolute ea: the address is known
			{0x0a6022, 0, 1, "bset    #$2,x:(r0)"},					// through a register: the number
			{0x0a8324, 0, 1, "bset    #$4,x:<<M_HSR"},				// a bit without a name
			{0x0d1040, 0x10, 2, "bcc     loopEnd"},						// PC-relative target
			{0x05a410, 0, 1, "beq     loopEnd"},
			{0x0af080, 0x1234, 2, "jmp     main"},
			{0x0c0fff, 0, 1, "jmp     func_000fff"},
			{0x0d0040, 0, 1, "jsr     int_000040"},
			{0x06c400, 0x1ff, 2, "do      x0,>doEnd"},
			{0x066210, 0x0f, 2, "dor     x:(r2),loopEnd"},				// DISP to a named target
			{0x4ef000, 0x12, 2, "move    y:>coeff,y0"},
			{0x42f000, 0x1234, 2, "move    l:>pair,x"},
			{0x018380, 0x300, 2, "jclr    #$0,x:<<M_QQ3,func_000300"},
			{0x0a7080, 0x10, 2, "move    x0,x:(r0+$10)"},				// offsets are never replaced
		};
		for (const auto& c : cases)
			expectGolden(disasm, c);

		// A failed lookup leaves the output string as it was, so a caller may preset a fallback.
		std::string name = "untouched";
		EXPECT_FALSE(disasm.getSymbol(SymbolArea_P, 0x111, name));
		EXPECT_EQ(name, "untouched");
		EXPECT_TRUE(disasm.getSymbol(SymbolArea_P, 0x1234, name));
		EXPECT_EQ(name, "main");
		// The same lookup keyed by a memory area code, with MemAreaL leading to the L symbols.
		// Code 4 is refused below although 0x1234 has a name in both P and L.
		EXPECT_TRUE(disasm.getSymbolByAreaCode(MemAreaL, 0x1234, name));
		EXPECT_EQ(name, "pair");
		EXPECT_FALSE(disasm.getSymbolByAreaCode(4, 0x1234, name));
		// programTarget returns the symbol if there is one and otherwise builds the name from the
		// address, with int_ for the range below 0x100.
		EXPECT_EQ(disasm.programTarget(0x110), "loopEnd");
		EXPECT_EQ(disasm.programTarget(0x1a4), "func_0001a4");
		EXPECT_EQ(disasm.programTarget(0xfe), "int_0000fe");
	}

	// disassembleToLine explains an immediate written to a peripheral register in line.comment,
	// and formatLine leaves that out of the text. A comment is possible only if the value is an
	// immediate and the peripheral is the destination, as the last two rows show.
	TEST_F(DisassemblerTest, MovepBitComment)
	{
		// The masks cover two kinds of name: a single bit, and a field of several bits that prints
		// as name=value. ZERO covers bits 8 to 10, which the test value leaves clear, to show that
		// a field is listed with value 0 too.
		disasm.addBitSymbol(SymbolArea_X, 0xffffff, 1u << 23, "TOP");
		disasm.addBitSymbol(SymbolArea_X, 0xffffff, 0x30, "FIELD");
		disasm.addBitSymbol(SymbolArea_X, 0xffffff, 0x700, "ZERO");

		struct Case { TWord opA; TWord opB; const char* comment; };
		// For 0x800021 the set bits are 23, 5 and 0. Bit 23 prints as TOP, while 5 and 0 have no
		// single-bit name and print as numbers, bit 5 even though it lies inside FIELD. FIELD is
		// (0x800021 & 0x30) >> 4 = 2. 0xff000000 has nothing in its low 24 bits, so it counts as
		// writing 0 and gives no comment.
		const Case cases[] =
		{
			{0x08f4bf, 0x800021, "(bits: TOP $5 $0 FIELD=$2 ZERO=$0)"},	// movep #>,x:<<$ffffff
			{0x08f4bf, 0x000000, ""},										// writing 0
			{0x08f4bf, 0xff000000, ""},
			{0x09f4bf, 0x800001, "(bits: $17 $0)"},							// y: register without names
			{0x08d8bf, 0x800001, ""},										// the value is not known
			{0x0874bf, 0x800001, ""},										// reading the peripheral
		};
		for (const auto& c : cases)
		{
			Disassembler::Line line;
			disasm.disassembleToLine(line, c.opA, c.opB, 0);
			EXPECT_EQ(line.comment.str(), c.comment) << std::hex << c.opA;
			EXPECT_EQ(Disassembler::formatLine(line).find("(bits"), std::string::npos) << "the comment is not part of the text";
		}
	}

	// getBranchTarget works from the instruction, its words and the pc alone, so no fixture is
	// needed. It answers with an address or with one of two markers: BranchTargetRegister if the
	// target comes from an address register, BranchTargetNone if there is no branch target to
	// report, as for Nop, Do_S, Rts and an invalid instruction.
	TEST(Disassembler, BranchTargets)
	{
		struct Case { Instruction inst; TWord opA; TWord opB; TWord pc; TWord target; };
		// Relative forms add a sign-extended displacement to the pc. 0xfffff0 is -0x10, so from
		// 0x100 it leads to 0xf0, and from 0x8 the sum wraps to 0xfffffff8. In the short Bcc form
		// the nine bits are split into bits 9 to 6 and 4 to 0: 0x0513df has them all set, which is
		// -1 and gives 0xff, and 0x050410 holds 0x10 and gives 0x110. Jmp_xxx takes its low twelve
		// bits as an absolute address.
		const Case cases[] =
		{
			{Add_SD, 0x200040, 0, 0x100, BranchTargetNone},
			{Nop, 0, 0, 0x100, BranchTargetNone},
			{InvalidInstruction, 0, 0, 0x100, BranchTargetNone},
			{Jclr_S, 0x0ac400, 0x345, 0x100, 0x345},					// absolute extension word
			{Do_S, 0x06c400, 0x345, 0x100, BranchTargetNone},			// a loop is no branch
			{Bra_xxxx, 0x0d10c0, 0x10, 0x100, 0x110},					// relative extension word
			{Bra_xxxx, 0x0d10c0, 0xfffff0, 0x100, 0xf0},
			{Bra_xxxx, 0x0d10c0, 0xfffff0, 0x8, 0xfffffff8},			// 32-bit sum, not reduced
			{Bcc_xxx, 0x0513df, 0, 0x100, 0xff},						// 9-bit pair
			{Bcc_xxx, 0x050410, 0, 0x100, 0x110},
			{Jmp_xxx, 0x0c0fff, 0, 0x100, 0xfff},
			{Jmp_ea, 0x0af080, 0x1234, 0x100, 0x1234},
			{Jmp_ea, 0x0ae880, 0x1234, 0x100, BranchTargetRegister},
			{Bra_Rn, 0x0d1fc0, 0, 0x100, BranchTargetRegister},
			{Jsr_xxx, 0x0d0040, 0, 0x100, 0x40},
			{Rts, 0x00000c, 0, 0x100, BranchTargetNone},
		};
		for (const auto& c : cases)
			EXPECT_EQ(getBranchTarget(c.inst, c.opA, c.opB, c.pc), c.target) << c.inst << " " << std::hex << c.opA;
	}

	// addSymbols copies the names that a Memory object has collected. An address with two names is
	// ambiguous and is left out, and a letter without a matching symbol area is passed over
	// without failing the import.
	TEST(Disassembler, ImportsMemorySymbolsWithOneName)
	{
		const DefaultMemoryValidator validator;
		Memory memory(validator, 0x1000, 0x1000, nullptr, false);
		memory.setSymbol('P', 0x40, "start");
		// A lower-case area letter is accepted as well and ends up in SymbolArea_X.
		memory.setSymbol('x', 0x10, "table");
		memory.setSymbol('N', 0x20, "COUNT");
		memory.setSymbol('L', 0x30, "pair");
		memory.setSymbol('Y', 0x50, "one");
		memory.setSymbol('Y', 0x50, "two");			// two names: not imported
		memory.setSymbol('Q', 0x60, "unknownArea");

		const Opcodes opcodes;
		Disassembler disasm(opcodes);
		// The result tells whether something was added. On the second call the names are already
		// present, so it is false.
		EXPECT_TRUE(disasm.addSymbols(memory));
		EXPECT_FALSE(disasm.addSymbols(memory)) << "nothing new the second time";

		std::string name;
		EXPECT_TRUE(disasm.getSymbol(SymbolArea_P, 0x40, name));
		EXPECT_EQ(name, "start");
		EXPECT_TRUE(disasm.getSymbol(SymbolArea_X, 0x10, name));
		EXPECT_EQ(name, "table");
		EXPECT_TRUE(disasm.getSymbol(SymbolArea_N, 0x20, name));
		EXPECT_TRUE(disasm.getSymbol(SymbolArea_L, 0x30, name));
		EXPECT_FALSE(disasm.getSymbol(SymbolArea_Y, 0x50, name));
		// 0x60 was registered under the letter Q. Going through the whole range of areas shows
		// that it was not filed under a different one.
		for (uint32_t a = 0; a < SymbolArea_COUNT; ++a)
			EXPECT_FALSE(disasm.getSymbol(static_cast<SymbolArea>(a), 0x60, name));
	}

	// Every word that decodes gives a count of 1 or 2 and every other word a "dc" line
	TEST_F(DisassemblerTest, EveryDecodableWordHasText)
	{
		// A step of 0x101 raises the low and the middle byte together, so 65281 of the 2^24 words
		// are tried, and the low byte passes through its 256 values in any 256 steps in a row.
		for (TWord w = 0; w < 0x1000000; w += 0x101)
		{
			Instruction a, b;
			const bool decodes = opcodes.getInstructionTypes(w, a, b) > 0;
			Disassembler::Line line;
			// The extension word is the same for all samples, so this loop checks that a line is
			// produced, not that its operands are right.
			const auto words = disasm.disassembleToLine(line, w, 0xffffc0, 0x100);
			// ASSERT ends the test at the first bad word, where EXPECT could repeat one failure
			// thousands of times.
			ASSERT_LE(words, 2u);
			if (!decodes)
			{
				ASSERT_EQ(line.mnemonic, "dc") << std::hex << w;
			}
			// Tied to the count and not to decodes, so whatever yields 0 words has to format as
			// data.
			if (words == 0)
			{
				// The nine characters are dc, six blanks and the dollar sign.
				ASSERT_EQ(Disassembler::formatLine(line).substr(0, 9), "dc      $") << std::hex << w;
			}
		}
	}
}
