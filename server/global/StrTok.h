// TStrTok: a text split into tokens at a separator, kept as a list of
// BString* in text order. The tokens belong to the list.
#ifndef TAMSEL_SERVER_STRTOK_H
#define TAMSEL_SERVER_STRTOK_H

#include "List.h"
#include "String.h"
#include "SupportDefs.h"

// Flags of the constructor.
enum {
	STRTOK_KEEP_EMPTY = 1,  // empty tokens are kept
	STRTOK_CHAR_SET = 2,  // any one character of the separator separates
};

class TStrTok : public BList {
public:
	TStrTok(const char* text, const char* separator, int32 flags);
	~TStrTok() override;

	TStrTok(const TStrTok&) = delete;
	TStrTok& operator=(const TStrTok&) = delete;

	// The token's text ("" for an empty token), null outside 0..count-1.
	const char* Token(int32 index) const;
};

#endif
