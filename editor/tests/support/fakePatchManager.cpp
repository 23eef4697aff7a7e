#include "editor/tests/support/fakePatchManager.h"

#include "base/binaryStream.h"

namespace jucePluginEditorLib::test
{
	void FakePatchManager::getPerInstanceConfig(std::vector<uint8_t>& _data)
	{
		baseLib::BinaryStream s;
		s.write<uint32_t>(1);
		s.write<uint32_t>(16);
		for (const auto& sel : selections)
			s.write(sel.patchKey);
		s.toVector(_data, true);
	}

	bool FakePatchManager::selectPatchInUi(const uint8_t _part, const std::string& _patchKey)
	{
		shownInUi.emplace_back(_part, _patchKey);
		return true;
	}
}
