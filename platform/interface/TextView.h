// BTextView: the editable text of a text control (one line here).
#ifndef TAMSEL_INTERFACE_TEXTVIEW_H
#define TAMSEL_INTERFACE_TEXTVIEW_H

#include <string>

#include <View.h>

class BTextView : public BView {
public:
	BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	virtual ~BTextView();

	// Hidden typing keeps the characters but shows bullets.
	void HideTyping(bool enabled);
	bool IsTypingHidden() const;

	void SetText(const char* text);
	// Valid until the text changes or Text() is called again. Until the
	// user edits it, the text is byte for byte what SetText was given, even
	// where that is not UTF-8.
	const char* Text() const;

	void SetAlignment(alignment flag);
	// 0 means no limit (the default).
	void SetMaxBytes(int32 max);
	int32 MaxBytes() const;
	void SelectAll();

	void MakeFocus(bool focus = true) override;

protected:
	void ApplyColors() override;

private:
	mutable std::string fTextCache;
	std::string fSetBytes;  // what SetText was given
	std::string fSetShown;  // how the entry showed it, in UTF-8
	int32 fMaxBytes;
};

#endif
