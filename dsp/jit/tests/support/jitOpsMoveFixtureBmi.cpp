// Apart from the fixture: jitHelpers.h declares a function named like the fixture's namespace.
#include "dsp/jit/jitHelpers.h"

namespace dsp56k
{
	void jitOpsMoveDisableHostBmi(bool _disable);

	void jitOpsMoveDisableHostBmi(const bool _disable)
	{
		setHostFeatureOverride(_disable);
	}
}
