// The editor's application object: it makes the three windows and shows
// them, or reports that their stored view trees are damaged.
#ifndef TAMSEL_PREFERENCE_TAMSELPREFAPP_H
#define TAMSEL_PREFERENCE_TAMSELPREFAPP_H

#include <string>

#include <Application.h>

#include "CommandLine.h"

class TTamselPrefApp : public BApplication {
public:
	explicit TTamselPrefApp(
		const std::string& settingsPath = kDefaultSettingsPath);

	void MessageReceived(BMessage* message) override;
};

#endif
