/*
 * Turns a kernel name into a program by running the a56 assembler through the shell and parsing
 * its text, and sets up a DSP to run the result on either engine. loadKernel picks the source, or
 * a moved copy of it, and hands the listing to parseA56Output; callers check Kernel::error before
 * using the program. Temporary files carry the process id, so processes running at once do not
 * overwrite each other's.
 */
#include "dsp/verify/tests/support/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#ifndef DSP_VERIFY_KERNEL_DIR
#define DSP_VERIFY_KERNEL_DIR "kernels"
#endif

namespace dsp56k::verify
{
	JitConfig productionJitConfig()
	{
		JitConfig c;
		c.aguBitReverse = true;
		return c;
	}

	// _table gets one interpreter entry per P word and the DSP gets a pointer into it, so the
	// vector must stay alive and unresized while the interpreter engine runs.
	void prepareKernelRun(test::InterpreterDsp& _t, const Kernel& _kernel, const Engine _engine, std::vector<JitEntry>& _table)
	{
		DSP& d = _t.dsp();
		loadProgram(_t, _kernel.program);
		d.setSR(0xc00300);
		if (_engine == Engine::Interpreter)
		{
			_table.assign(d.memory().sizeP(), interpreterEntry(false));
			d.setJitEntries(_table.data(), _table.size());
		}
		else
		{
			// SR was written above, so the mode is checked again before the current chain is
			// fetched and its entries are published.
			_t.jit().checkModeChange();
			_t.jit().publishEntries(*_t.jit().getCurrentChain());
		}
	}

	const std::vector<std::string>& kernelNames()
	{
		static const std::vector<std::string> s_names = {"fir", "biquad", "repmac", "bitrev", "branchy", "subs", "poll"};
		return s_names;
	}

	// Lines with fewer than three fields or an unknown kind are skipped. Results are added to what
	// _kernel already holds, so pass a fresh one.
	bool parseA56Output(const std::string& _text, Kernel& _kernel)
	{
		std::istringstream in(_text);
		std::string line;
		Program::Piece* piece = nullptr;
		while (std::getline(in, line))
		{
			std::istringstream ls(line);
			std::string kind, a, b;
			if (!(ls >> kind >> a >> b))
				continue;
			if (kind == "I")
			{
				_kernel.symbols[b] = static_cast<TWord>(std::strtoul(a.c_str(), nullptr, 16));
				continue;
			}
			if (kind != "P" && kind != "X" && kind != "Y")
				continue;
			const TWord address = static_cast<TWord>(std::strtoul(a.c_str(), nullptr, 16));
			const TWord value = static_cast<TWord>(std::strtoul(b.c_str(), nullptr, 16)) & 0xffffff;
			if (kind == "P")
			{
				// Adjacent addresses extend the current piece and a jump opens a new one: words at
				// 0100, 0101 and 0200 give pieces of two words and one. The pointer is taken again
				// after push_back, which may move the pieces.
				if (!piece || piece->address + piece->words.size() != address)
				{
					_kernel.program.pieces.push_back({address, {}});
					piece = &_kernel.program.pieces.back();
				}
				piece->words.push_back(value);
			}
			else
			{
				_kernel.program.data.push_back({kind == "X" ? MemArea_X : MemArea_Y, address, value});
			}
		}
		const auto it = _kernel.symbols.find("start");
		if (it == _kernel.symbols.end() || _kernel.program.pieces.empty())
			return false;
		_kernel.program.start = it->second;
		return true;
	}

	namespace
	{
		// A copy of the source in the temporary folder with its program moved to _origin; empty
		// when the source has no "org p:$100" line
		std::filesystem::path relocatedSource(const std::filesystem::path& _source, const std::string& _name, const TWord _origin)
		{
			std::ifstream in(_source);
			std::stringstream text;
			text << in.rdbuf();
			std::string s = text.str();
			static const std::string org = "org p:$100";
			// Only the first match is moved, and it has to be spelled exactly like this.
			const auto at = s.find(org);
			if (at == std::string::npos)
				return {};
			char replacement[32];
			std::snprintf(replacement, sizeof(replacement), "org p:$%x", _origin);
			s.replace(at, org.size(), replacement);
			const std::filesystem::path out = std::filesystem::temp_directory_path() / ("dspVerify_" + std::to_string(getpid()) + "_" + _name + ".a56");
			std::ofstream(out) << s;
			return out;
		}
	}

	Kernel loadKernel(const std::string& _name, const TWord _programOrigin)
	{
		Kernel k;
		k.name = _name;
		std::filesystem::path source = std::filesystem::path(DSP_VERIFY_KERNEL_DIR) / (_name + ".a56");
		if (!std::filesystem::exists(source))
		{
			k.error = "kernel source missing: " + source.string();
			return k;
		}
		std::filesystem::path relocated;
		if (_programOrigin != 0x100)
		{
			relocated = relocatedSource(source, _name, _programOrigin);
			if (relocated.empty())
			{
				k.error = "no \"org p:$100\" line to move in " + source.string();
				return k;
			}
			source = relocated;
		}
		const std::filesystem::path out = std::filesystem::temp_directory_path() / ("dspVerify_" + std::to_string(getpid()) + "_" + _name + ".lod");
		// fixed paths of the source tree and the temporary folder, quoted
		const std::string cmd = "a56 -o '" + out.string() + "' '" + source.string() + "' > /dev/null 2>&1";
		const int rc = std::system(cmd.c_str());
		std::ifstream in(out);
		std::stringstream text;
		text << in.rdbuf();
		in.close();
		// Both temporary files are removed before rc is looked at, so a failed run does not keep
		// them; the error_code keeps a failed removal from throwing.
		std::error_code ec;
		std::filesystem::remove(out, ec);
		if (!relocated.empty())
			std::filesystem::remove(relocated, ec);
		if (rc != 0)
		{
			k.error = "a56 failed on " + source.string() + " (is it installed? scripts/setup.sh installs it)";
			return k;
		}
		if (!parseA56Output(text.str(), k))
			k.error = "no program or no start symbol in a56's output for " + source.string();
		if (_name == "poll")
			k.program.peripheral = &pollPeripheral;
		return k;
	}

	TWord pollWord(const uint32_t _index)
	{
		// Index 1 gives 0x02468a ^ 0x100000 = 0x12468a; the mask keeps the 24 bits of a DSP word.
		return static_cast<TWord>((0x012345 * (_index + 1)) ^ (_index << 20)) & 0xffffff;
	}

	TWord pollPeripheral(const char _area, const TWord _address, const uint32_t _nth)
	{
		// _nth counts from 0: reads 0, 1 and 2 give 0, read 3 gives 1, read 4 gives 0 again.
		if (_area == 'x' && _address == 0xffffc3)
			return (_nth % 4) == 3 ? 1 : 0;
		if (_area == 'x' && _address == 0xffffc6)
			return pollWord(_nth);
		return 0;
	}
}
