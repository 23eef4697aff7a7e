#pragma once

namespace genericVirusUI
{
	// The date and time of this build, generated per build ("Dec  6 2025", "20:07"); a set
	// SOURCE_DATE_EPOCH gives its time instead, so that builds can be reproduced
	const char* getBuildDate();
	const char* getBuildTime();
}
