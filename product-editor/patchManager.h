#pragma once

#include "product-editor/patchCodec.h"

#include "product/virusController.h"

#include "patch-manager-ui/patchManagerUi.h"

#include <array>
#include <mutex>
#include <vector>

namespace virus
{
	class Controller;
}

namespace genericVirusUI
{
	class VirusEditor;

	// The product's patch manager: firmware banks as data sources, single dumps as patches, the
	// preset-file formats, and patches sent to the synthesizer's parts.
	class PatchManager : public jucePluginEditorLib::patchManager::PatchManagerUi
	{
	public:
		using PatchPtr = pluginLib::patchDB::PatchPtr;
		using RomBankSnapshot = std::array<std::vector<uint8_t>, 128>;

		PatchManager(jucePluginEditorLib::Editor& _editor, virus::Controller& _controller, juce::Component& _root, const juce::File& _dir);
		PatchManager(VirusEditor& _editor, juce::Component& _root, const juce::File& _dir);
		~PatchManager() override;

		// database hooks
		bool requestPatchForPart(std::vector<uint8_t>& _data, uint32_t _part) override;
		bool loadRomData(pluginLib::patchDB::DataList& _results, uint32_t _bank, uint32_t _program) override;
		PatchPtr initializePatch(std::vector<uint8_t>&& _sysex) override;
		std::vector<uint8_t> applyModifications(const PatchPtr& _patch) override;
		bool parseFileData(pluginLib::patchDB::DataList& _results, const std::vector<uint8_t>& _data) override;
		bool equals(const PatchPtr& _a, const PatchPtr& _b) const override;

		// part hooks
		uint8_t getCurrentPart() const override;
		bool activatePatch(const PatchPtr& _patch, uint32_t _part) override;
		bool activatePatchInCurrentPart(const PatchPtr& _patch) override;

		pluginLib::patchDB::DataSource createRomDataSource(uint32_t _bankIndex) const;
		virus::Controller& getController() const { return m_controller; }
		const PatchCodec& getCodec() const { return m_codec; }

		// the banks whose program 127 is present: what the data sources are built from
		size_t getRomSnapshotBankCount() const;

		// the database's own UI queue, which dies with the patch manager
		using DB::runOnUiThread;

	private:
		void onRomPatchReceived(virusLib::BankNumber _bank, uint32_t _program);
		void snapshotRomBank(size_t _index);
		void addRomDataSources();

		virus::Controller& m_controller;
		PatchCodec m_codec;

		// loadRomData runs on the loader thread: it reads copies taken on the message thread,
		// never the controller's store, which the message thread fills as dumps arrive
		mutable std::mutex m_romMutex;
		std::vector<RomBankSnapshot> m_romSnapshot;
	};
}
