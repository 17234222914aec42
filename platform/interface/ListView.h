// BListView: a list of items, one or several of them selected.
//
// The invocation message (BInvoker's) is sent on a double click or Enter; it
// carries "index" (the first selected index) and "source".
#ifndef TAMSEL_INTERFACE_LISTVIEW_H
#define TAMSEL_INTERFACE_LISTVIEW_H

#include <memory>

#include <Invoker.h>
#include <ListItem.h>
#include <View.h>

class BListView : public BView, public BInvoker {
public:
	BListView(BRect frame, const char* name,
		list_view_type type = B_SINGLE_SELECTION_LIST,
		uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
		uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	explicit BListView(BMessage* archive);
	// The items are not deleted.
	virtual ~BListView();

	static BArchivable* Instantiate(BMessage* archive);
	// Adds "list_type"; items are not archived.
	status_t Archive(BMessage* into, bool deep = true) const override;

	virtual bool AddItem(BListItem* item);
	virtual bool AddItem(BListItem* item, int32 atIndex);
	virtual bool RemoveItem(BListItem* item);
	virtual BListItem* RemoveItem(int32 index);
	BListItem* ItemAt(int32 index) const;
	int32 IndexOf(const BListItem* item) const;
	int32 CountItems() const;

	// The index-th selected index in list order, or -1.
	int32 CurrentSelection(int32 index = 0) const;
	void Select(int32 index, bool extend = false);
	void DeselectAll();
	void InvalidateItem(int32 index);

	virtual void SetListType(list_view_type type);

	virtual void SelectionChanged();
	status_t Invoke(BMessage* message = nullptr) override;

	struct ListData;

private:
	void Build(list_view_type type);

	std::unique_ptr<ListData> fListData;
};

#endif
