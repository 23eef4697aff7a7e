#pragma once

#include "product/virusEditorState.h"

// The product's editor state: the Virus editor state as it is
class QuorvelEditorState : public virus::VirusEditorState
{
public:
	using VirusEditorState::VirusEditorState;
};
