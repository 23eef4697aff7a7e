/*
 * Connects the patch database to the synthesizer's controller: firmware banks become data sources,
 * and dump conversion goes to the codec. The message thread fills the controller's store, so a
 * finished bank is first copied into m_romSnapshot under m_romMutex and then registered as a data
 * source. The loader thread fetches the dumps from that copy through loadRomData. Keep this order,
 * because a source registered before its copy could be read too early. In the other direction,
 * activatePatch sends a patch to a part with the database's changes written in.
 */
#include "product-editor/patchManager.h"

#include "product-editor/virusEditor.h"

#include "product/virusController.h"

namespace genericVirusUI
{
	using pluginLib::patchDB::TagType;

	namespace
	{
		// A bank counts as complete once this program holds data; the earlier programs are not
		// checked, so gaps among them stay as empty dumps.
		constexpr uint32_t g_lastProgram = 127;

		juce::File ensureFolder(const juce::File& _dir)
		{
			if (!_dir.isDirectory())
				_dir.createDirectory();
			return _dir;
		}
	}

	PatchManager::PatchManager(VirusEditor& _editor, juce::Component& _root, const juce::File& _dir)
		: PatchManager(_editor, _editor.getController(), _root, _dir)
	{
	}

	PatchManager::PatchManager(jucePluginEditorLib::Editor& _editor, virus::Controller& _controller, juce::Component& _root, const juce::File& _dir)
		: PatchManagerUi(_editor, _root, ensureFolder(_dir))
		, m_controller(_controller)
		, m_codec(_controller)
	{
		setTagTypeName(TagType::CustomA, "Virus Model");
		setTagTypeName(TagType::CustomB, "Virus Features");
		addGroupTreeItemForTagType(TagType::CustomA);
		addGroupTreeItemForTagType(TagType::CustomB);

		startLoaderThread();

		// Set before the scan below, which covers the banks that are already complete; later ones
		// come in through this callback.
		m_controller.onRomPatchReceived = [this](const virusLib::BankNumber _bank, const uint32_t _program) { onRomPatchReceived(_bank, _program); };

		addRomDataSources();
	}

	PatchManager::~PatchManager()
	{
		// The loader calls this class's overrides and reads m_romSnapshot, which are gone once
		// this destructor has ended, so it has to stop first.
		stopLoaderThread();
		m_controller.onRomPatchReceived = nullptr;
	}

	pluginLib::patchDB::DataSource PatchManager::createRomDataSource(const uint32_t _bankIndex) const
	{
		pluginLib::patchDB::DataSource ds;
		ds.type = pluginLib::patchDB::SourceType::Rom;
		ds.bank = _bankIndex;
		ds.name = m_controller.getBankName(_bankIndex);
		return ds;
	}

	void PatchManager::snapshotRomBank(const size_t _index)
	{
		const auto& banks = m_controller.getSinglePresets();
		if (_index >= banks.size())
			return;
		// Filled before the lock is taken, so the loader does not wait while 128 vectors are
		// copied.
		RomBankSnapshot copy;
		for (size_t p = 0; p < copy.size(); ++p)
			copy[p] = banks[_index][p].data;

		const std::lock_guard lock(m_romMutex);
		if (m_romSnapshot.size() < banks.size())
			m_romSnapshot.resize(banks.size());
		m_romSnapshot[_index] = std::move(copy);
	}

	void PatchManager::addRomDataSources()
	{
		const auto& banks = m_controller.getSinglePresets();
		for (uint32_t i = 0; i < banks.size(); ++i)
		{
			if (banks[i][g_lastProgram].data.empty())
				continue;
			snapshotRomBank(i);
			addDataSource(createRomDataSource(i), true, {});
		}
	}

	void PatchManager::onRomPatchReceived(const virusLib::BankNumber _bank, const uint32_t _program)
	{
		if (_bank == virusLib::BankNumber::EditBuffer)
			return;
		// Bank numbers run one above the store's indices: bank value 3 is index 2.
		const auto index = static_cast<uint32_t>(_bank) - 1;
		if (index >= m_controller.getSinglePresets().size() || _program != g_lastProgram)
			return;

		snapshotRomBank(index);
		const auto ds = createRomDataSource(index);
		// A bank that is sent again may already be listed, so its old source goes before the new
		// one is added.
		removeDataSource(ds, true);
		addDataSource(ds, true, {});
	}

	size_t PatchManager::getRomSnapshotBankCount() const
	{
		const std::lock_guard lock(m_romMutex);
		size_t n = 0;
		for (const auto& b : m_romSnapshot)
			n += b[g_lastProgram].empty() ? 0 : 1;
		return n;
	}

	bool PatchManager::requestPatchForPart(std::vector<uint8_t>& _data, const uint32_t _part)
	{
		_data = m_controller.createSingleDump(static_cast<uint8_t>(_part), 1, 0);
		return !_data.empty();
	}

	bool PatchManager::loadRomData(pluginLib::patchDB::DataList& _results, const uint32_t _bank, const uint32_t _program)
	{
		const std::lock_guard lock(m_romMutex);
		if (_bank >= m_romSnapshot.size())
			return false;
		const auto& bank = m_romSnapshot[_bank];
		if (_program == pluginLib::patchDB::g_invalidProgram)
		{
			// Empty programs are included, so a dump's position after the old end of _results
			// equals its program number. A request for one empty program fails instead.
			_results.reserve(_results.size() + bank.size());
			for (const auto& dump : bank)
				_results.push_back(dump);
			return true;
		}
		if (_program >= bank.size() || bank[_program].empty())
			return false;
		_results.push_back(bank[_program]);
		return true;
	}

	pluginLib::patchDB::PatchPtr PatchManager::initializePatch(std::vector<uint8_t>&& _sysex)
	{
		return m_codec.initializePatch(_sysex);
	}

	std::vector<uint8_t> PatchManager::applyModifications(const PatchPtr& _patch)
	{
		return m_codec.applyModifications(_patch);
	}

	bool PatchManager::parseFileData(pluginLib::patchDB::DataList& _results, const std::vector<uint8_t>& _data)
	{
		return PatchCodec::parseFileData(_results, _data);
	}

	bool PatchManager::equals(const PatchPtr& _a, const PatchPtr& _b) const
	{
		return m_codec.equals(_a, _b);
	}

	uint8_t PatchManager::getCurrentPart() const
	{
		return m_controller.getCurrentPart();
	}

	bool PatchManager::activatePatch(const PatchPtr& _patch, const uint32_t _part)
	{
		// the database's name and tags go with the patch
		return _patch && m_controller.activatePatch(applyModifications(_patch), _part);
	}

	bool PatchManager::activatePatchInCurrentPart(const PatchPtr& _patch)
	{
		const uint32_t part = m_controller.isMultiMode() ? m_controller.getCurrentPart() : virus::Controller::SingleModePart;
		return activatePatch(_patch, part);
	}
}
