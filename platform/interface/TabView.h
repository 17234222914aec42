// BTabView and BTab: pages behind a row of tabs.
//
// The tab view holds one child, the container view "view container", under
// the tabs; every page is a child of the container and only the selected page
// is shown. A tab's label is the name of its page view.
#ifndef TAMSEL_INTERFACE_TABVIEW_H
#define TAMSEL_INTERFACE_TABVIEW_H

#include <memory>
#include <string>
#include <vector>

#include <Archivable.h>
#include <View.h>

class BTabView;

class BTab : public BArchivable {
public:
	explicit BTab(BView* contents = nullptr);
	virtual ~BTab();

	const char* Label() const;
	// Renames the page view as well.
	virtual void SetLabel(const char* label);
	bool IsSelected() const;
	virtual void Select(BView* owner = nullptr);
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	// The page. Before the tab is added, the tab owns it; afterwards the
	// tab view's container does.
	BView* View() const;
	virtual void SetView(BView* view);

private:
	friend class BTabView;
	BTabView* fTabView;
	BView* fView;
	std::string fLabel;
	bool fEnabled;
};

class BTabView : public BView {
public:
	explicit BTabView(BMessage* archive);
	virtual ~BTabView();

	static BArchivable* Instantiate(BMessage* archive);
	// Stores "tab_width", "tab_height", "selection", the container's own
	// fields as "container" and, when deep, every page in order as "page".
	status_t Archive(BMessage* into, bool deep = true) const override;

	// The tab view takes over the page and the tab (a new BTab when nullptr).
	virtual void AddTab(BView* target, BTab* tab = nullptr);
	BTab* TabAt(int32 index) const;
	int32 IndexOf(BTab* tab) const;

	virtual void Select(int32 index);
	void Select(BTab* tab);
	int32 Selection() const;

	BView* ContainerView() const;

	struct TabData;

private:
	friend class BTab;
	void Build(BRect containerFrame);
	void TabLabelChanged(BTab* tab);
	void SyncTabBar();

	std::unique_ptr<TabData> fTabData;
};

#endif
