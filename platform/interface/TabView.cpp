/*
 * Shows one page at a time behind a QTabBar. The state sits in TabData: the tabs, the container
 * that parents the pages, the bar and the selected index. Build must make the bar and the
 * container before AddTab can run. Clicks on the bar and calls from code both end in Select, which
 * swaps pages through their hide levels. When a tab's label, page or enabled state is set through
 * BTab, SyncTabBar brings the bar back in line with the list.
 */
#include <TabView.h>

#include <algorithm>
#include <cmath>

#include <QSignalBlocker>
#include <QTabBar>
#include <QWidget>

#include <Message.h>

#include "ArchiveFields.h"
#include "QtGlue.h"

struct BTabView::TabData {
	std::vector<BTab*> tabs;
	BView* container = nullptr;
	QTabBar* bar = nullptr;
	button_width tabWidth = B_WIDTH_AS_USUAL;
	float tabHeight = 20;
	// Stays -1 until the first tab is added.
	int32 selection = -1;
};

// --- BTab

BTab::BTab(BView* contents)
	: fTabView(nullptr),
	  fView(contents),
	  fEnabled(true)
{
	if (contents != nullptr)
		fLabel = contents->Name();
}

BTab::~BTab()
{
	// A page in the container belongs to it; a loose page to the tab.
	if (fView != nullptr && fView->Parent() == nullptr)
		delete fView;
}

const char*
BTab::Label() const
{
	// The page's name wins, so fLabel counts only for a tab without a page.
	return fView != nullptr ? fView->Name() : fLabel.c_str();
}

void
BTab::SetLabel(const char* label)
{
	fLabel = label != nullptr ? label : "";
	if (fView != nullptr)
		fView->SetName(fLabel.c_str());
	if (fTabView != nullptr)
		fTabView->TabLabelChanged(this);
}

bool
BTab::IsSelected() const
{
	return fTabView != nullptr
		&& fTabView->Selection() == fTabView->IndexOf(const_cast<BTab*>(this));
}

void
BTab::Select(BView*)
{
	if (fTabView != nullptr)
		fTabView->Select(this);
}

void
BTab::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	if (fTabView != nullptr)
		fTabView->SyncTabBar();
}

bool
BTab::IsEnabled() const
{
	return fEnabled;
}

BView*
BTab::View() const
{
	return fView;
}

void
BTab::SetView(BView* view)
{
	if (view == fView)
		return;
	BView* old = fView;
	fView = view;
	if (fTabView != nullptr) {
		BView* container = fTabView->ContainerView();
		const bool selected = IsSelected();
		if (old != nullptr)
			container->RemoveChild(old);
		if (view != nullptr) {
			// Hidden before it joins the container, or AddChild would show it together with the
			// selected page.
			if (!selected)
				view->Hide();
			container->AddChild(view);
		}
		fTabView->TabLabelChanged(this);
	}
	// The old page has been unlinked from the container by now, so nothing else refers to it as a
	// child.
	delete old;
}

// --- BTabView

BTabView::BTabView(BMessage* archive)
	: BView(archive, new QWidget),
	  fTabData(new TabData)
{
	TabData& data = *fTabData;
	data.tabWidth = archived_enum(archive, "tab_width", B_WIDTH_AS_USUAL,
		B_WIDTH_FROM_LABEL);
	data.tabHeight = archived_number(archive, "tab_height", 20);
	const BRect bounds = Bounds();
	// With the default height of 20 the bar covers rows 0 to 20, and the container starts right
	// below it at 21.
	BRect containerFrame(1, std::round(data.tabHeight) + 1, bounds.right - 1,
		bounds.bottom - 1);
	BMessage container;
	const bool hasContainer = archive->FindMessage("container", &container)
		== B_OK;
	if (hasContainer)
		container.FindRect("frame", &containerFrame);
	Build(containerFrame);
	if (hasContainer) {
		data.container->SetName(
			archived_string(&container, "name", "view container").c_str());
		data.container->SetFlags(
			uint32(archived_int32(&container, "flags", int32(B_WILL_DRAW))));
		data.container->SetResizingMode(
			uint32(archived_int32(&container, "resizing", B_FOLLOW_ALL_SIDES)));
		rgb_color color;
		if (container.FindColor("view_color", &color) == B_OK)
			data.container->SetViewColor(color);
	}
	BMessage pageArchive;
	for (int32 i = 0; archive->FindMessage("page", i, &pageArchive) == B_OK;
		 i++) {
		BArchivable* object = instantiate_object(&pageArchive);
		BView* page = dynamic_cast<BView*>(object);
		// An archive that does not yield a view is skipped, and whatever object it gave is freed.
		if (page == nullptr) {
			delete object;
			continue;
		}
		AddTab(page);
	}
	// The first AddTab has already selected page 0, so an index out of range leaves that page
	// showing.
	Select(archived_int32(archive, "selection", 0));
}

BTabView::~BTabView()
{
	// The tabs go while their pages still exist, since ~BTab asks the page for its parent. Pages
	// inside the container are left alone there and are deleted with it in ~BView.
	for (BTab* tab : fTabData->tabs) {
		tab->fTabView = nullptr;
		delete tab;
	}
	fTabData->tabs.clear();
}

void
BTabView::Build(BRect containerFrame)
{
	TabData& data = *fTabData;
	data.bar = new QTabBar(Widget());
	data.bar->setDrawBase(false);
	data.bar->setExpanding(false);
	data.bar->setUsesScrollButtons(false);
	data.bar->setGeometry(0, 0, int(Bounds().Width()) + 1,
		int(std::round(data.tabHeight)) + 1);
	// Select and SyncTabBar block the bar's signals while they change it, so their own changes do
	// not come back through here. Qt reports -1 when no tab is current.
	QObject::connect(data.bar, &QTabBar::currentChanged, [this](int index) {
		if (index >= 0 && index != fTabData->selection)
			Select(index);
	});
	data.container = new BView(containerFrame, "view container",
		B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	AddChild(data.container);
}

BArchivable*
BTabView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BTabView"))
		return nullptr;
	return new BTabView(archive);
}

status_t
BTabView::Archive(BMessage* into, bool deep) const
{
	if (into == nullptr)
		return B_BAD_VALUE;
	const TabData& data = *fTabData;
	// BView::Archive would store the container as an ordinary child. The constructor builds the
	// container itself and takes only its fields from the archive, so the container's message
	// needs no class.
	into->AddString("class", "BTabView");
	ArchiveOwnFields(into);
	into->AddInt32("tab_width", data.tabWidth);
	into->AddFloat("tab_height", data.tabHeight);
	into->AddInt32("selection", data.selection);
	BMessage container;
	data.container->Archive(&container, false);
	container.RemoveName("class");
	container.RemoveName("hidden");
	into->AddMessage("container", &container);
	if (!deep)
		return B_OK;
	for (const BTab* tab : data.tabs) {
		if (tab->View() == nullptr)
			continue;
		BMessage page;
		// A page hidden only because another tab is selected is stored shown.
		const status_t status = tab->View()->Archive(&page, true);
		if (status != B_OK)
			return status;
		// When the archive is read back, AddTab hides each page once and Select shows the chosen
		// one once. A stored "hidden" would raise its level to 2, and after one Show it would
		// still be at 1 and out of sight.
		page.RemoveName("hidden");
		into->AddMessage("page", &page);
	}
	return B_OK;
}

void
BTabView::AddTab(BView* target, BTab* tab)
{
	// A given tab keeps its own page when target is null. Otherwise SetView swaps the page while
	// the tab is still loose, and the container receives it below.
	if (tab == nullptr)
		tab = new BTab(target);
	else if (target != nullptr && tab->View() != target)
		tab->SetView(target);
	TabData& data = *fTabData;
	tab->fTabView = this;
	data.tabs.push_back(tab);
	if (BView* page = tab->View()) {
		page->Hide();
		data.container->AddChild(page);
	}
	// The bar must have the new tab before Select can make it current.
	SyncTabBar();
	if (data.selection < 0)
		Select(0);
}

BTab*
BTabView::TabAt(int32 index) const
{
	const auto& tabs = fTabData->tabs;
	if (index < 0 || size_t(index) >= tabs.size())
		return nullptr;
	return tabs[index];
}

int32
BTabView::IndexOf(BTab* tab) const
{
	const auto& tabs = fTabData->tabs;
	const auto it = std::find(tabs.begin(), tabs.end(), tab);
	return it == tabs.end() ? -1 : int32(it - tabs.begin());
}

void
BTabView::Select(int32 index)
{
	TabData& data = *fTabData;
	if (index < 0 || size_t(index) >= data.tabs.size())
		return;
	// Going from tab 0 to tab 2 raises page 0's hide level from 0 to 1 and lowers page 2's from 1
	// to 0. Selecting the current tab again must skip both steps, or the levels would no longer
	// match.
	if (data.selection >= 0 && size_t(data.selection) < data.tabs.size()
		&& data.selection != index) {
		if (BView* previous = data.tabs[data.selection]->View())
			previous->Hide();
	}
	if (data.selection != index) {
		if (BView* page = data.tabs[index]->View())
			page->Show();
	}
	data.selection = index;
	const QSignalBlocker blocker(data.bar);
	data.bar->setCurrentIndex(index);
}

void
BTabView::Select(BTab* tab)
{
	// IndexOf gives -1 for a tab that is not in the list, and Select(int32) ignores it.
	Select(IndexOf(tab));
}

int32
BTabView::Selection() const
{
	return fTabData->selection;
}

BView*
BTabView::ContainerView() const
{
	return fTabData->container;
}

void
BTabView::TabLabelChanged(BTab*)
{
	SyncTabBar();
}

void
BTabView::SyncTabBar()
{
	TabData& data = *fTabData;
	// Qt makes the first tab of an empty bar current and signals it; unblocked, that would run
	// Select before the texts are set.
	const QSignalBlocker blocker(data.bar);
	while (data.bar->count() > int(data.tabs.size()))
		data.bar->removeTab(data.bar->count() - 1);
	while (data.bar->count() < int(data.tabs.size()))
		data.bar->addTab(QString());
	for (size_t i = 0; i < data.tabs.size(); i++) {
		data.bar->setTabText(int(i), to_qstring(data.tabs[i]->Label()));
		data.bar->setTabEnabled(int(i), data.tabs[i]->IsEnabled());
	}
	if (data.selection >= 0)
		data.bar->setCurrentIndex(data.selection);
}
