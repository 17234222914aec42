// The server's configuration: global options, users and shares, read
// once from the settings file at start and only read afterwards.
#ifndef TAMSEL_SERVER_GLOBAL_H
#define TAMSEL_SERVER_GLOBAL_H

#include "List.h"
#include "String.h"
#include "SupportDefs.h"

struct share_entry {
	BString name;
	BString path;
	BString user;  // the whole "user" value, not yet split at ","
	bool writable = false;
	bool guest_ok = false;
};

struct user_entry {
	BString name;
	BString password;  // stored form, or a plain value as given
};

class TConfig {
public:
	TConfig();
	~TConfig();

	TConfig(const TConfig&) = delete;
	TConfig& operator=(const TConfig&) = delete;

	// 0 on success, -1 when the file cannot be loaded; then message says so
	// and nothing of the file is taken over.
	int32 Load(const char* path);
	void Unload();

	// Appends the share names, separated by ",", to out.
	void ShareNames(BString* out) const;
	// First entry whose name equals name exactly; null when none does.
	share_entry* FindShare(const char* name) const;
	user_entry* FindUser(const char* name) const;

	BString message;
	BString logfile;
	BString comment;
	int32 status;
	bool browsable;
	bool writable;
	bool guest_ok;
	BList users;  // of user_entry*
	BList shares;  // of share_entry*
};

extern TConfig config;

#define TAMSEL_CONFIG_LOAD_FAILED "Unable to load config file."

#endif
