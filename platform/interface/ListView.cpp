/*
 * Shows a vector of borrowed items in a QListView through a small Qt model. The vector is the one
 * store of rows: AddItem and RemoveItem change it between the model's begin and end calls, so the
 * view stays in step. Selection lives in Qt's selection model and is read back on demand.
 * Activating a row runs Invoke, which sends a stamped copy of the message with the selected index.
 */
#include <ListView.h>

#include <algorithm>
#include <vector>

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>

#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "ArchiveFields.h"
#include "InvocationTarget.h"
#include "QtGlue.h"

namespace {

// Shows the list's items; the items themselves stay in the list view.
class TListModel : public QAbstractListModel {
public:
	// Keeps a pointer to the list's own vector, so the vector must outlive the model.
	explicit TListModel(std::vector<BListItem*>* items)
		: fItems(items)
	{
	}

	int rowCount(const QModelIndex& parent) const override
	{
		// A valid parent is a row, and rows of a flat list have no children.
		return parent.isValid() ? 0 : int(fItems->size());
	}

	QVariant data(const QModelIndex& index, int role) const override
	{
		// An index beyond the vector gets an empty value instead of reading past its end.
		if (!index.isValid() || size_t(index.row()) >= fItems->size())
			return QVariant();
		const BListItem* item = (*fItems)[index.row()];
		if (role == Qt::DisplayRole)
			return QString::fromStdString(item->DisplayText());
		return QVariant();
	}

	Qt::ItemFlags flags(const QModelIndex& index) const override
	{
		// A disabled item gets no flags, so the user can neither select nor activate it.
		if (!index.isValid() || size_t(index.row()) >= fItems->size())
			return Qt::NoItemFlags;
		return (*fItems)[index.row()]->IsEnabled()
			? Qt::ItemIsEnabled | Qt::ItemIsSelectable
			: Qt::NoItemFlags;
	}

	// These wrappers open up protected calls of the Qt base class. A begin call must come before
	// the vector changes and its end call after, or the view's indexes no longer match the rows.
	void BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
	void EndInsert() { endInsertRows(); }
	void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
	void EndRemove() { endRemoveRows(); }
	void BeginReset() { beginResetModel(); }
	void EndReset() { endResetModel(); }
	void RowChanged(int row) { emit dataChanged(index(row), index(row)); }

private:
	std::vector<BListItem*>* fItems;
};

}  // namespace

// Members are destroyed in reverse order, so the model goes before the vector it points to.
struct BListView::ListData {
	std::vector<BListItem*> items;
	std::unique_ptr<TListModel> model;
	QListView* view = nullptr;
	list_view_type type = B_SINGLE_SELECTION_LIST;
};

BListView::BListView(BRect frame, const char* name, list_view_type type,
	uint32 resizingMode, uint32 flags)
	: BView(frame, name, resizingMode, flags, new QListView),
	  fListData(new ListData)
{
	Build(type);
}

BListView::BListView(BMessage* archive)
	: BView(archive, new QListView),
	  fListData(new ListData)
{
	// A stored 1 gives multiple selection; a stored 7 is out of range and falls back to single
	// selection.
	Build(archived_enum(archive, "list_type", B_SINGLE_SELECTION_LIST,
		B_MULTIPLE_SELECTION_LIST));
}

// Detaches both sides before fListData is freed. Items outlive the list, so their owner is
// cleared; otherwise deleting one later would call into a list that is gone. The signals are cut
// before the model is taken away, so that no lambda runs on a half-destroyed list.
BListView::~BListView()
{
	for (BListItem* item : fListData->items)
		item->fOwner = nullptr;
	QObject::disconnect(fListData->view->selectionModel(), nullptr, nullptr,
		nullptr);
	QObject::disconnect(fListData->view, nullptr, nullptr, nullptr);
	fListData->view->setModel(nullptr);
}

void
BListView::Build(list_view_type type)
{
	ListData& data = *fListData;
	// SetListType below uses this pointer, so it has to be set first.
	data.view = static_cast<QListView*>(Widget());
	data.model.reset(new TListModel(&data.items));
	data.view->setModel(data.model.get());
	data.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
	data.view->setUniformItemSizes(true);
	SetListType(type);
	// setModel gives the view a new selection model, so this connection has to come after it.
	QObject::connect(data.view->selectionModel(),
		&QItemSelectionModel::selectionChanged, [this] { SelectionChanged(); });
	QObject::connect(data.view, &QListView::activated, [this] { Invoke(); });
}

BArchivable*
BListView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BListView"))
		return nullptr;
	return new BListView(archive);
}

status_t
BListView::Archive(BMessage* into, bool deep) const
{
	const status_t status = BView::Archive(into, deep);
	if (status == B_OK)
		into->AddInt32("list_type", fListData->type);
	return status;
}

bool
BListView::AddItem(BListItem* item)
{
	return AddItem(item, CountItems());
}

bool
BListView::AddItem(BListItem* item, int32 atIndex)
{
	ListData& data = *fListData;
	// An item can be in one list at a time, and adding it twice fails as well. With three items,
	// positions 0 to 3 are accepted, 3 meaning the end.
	if (item == nullptr || item->fOwner != nullptr || atIndex < 0
		|| atIndex > CountItems())
		return false;
	data.model->BeginInsert(atIndex);
	data.items.insert(data.items.begin() + atIndex, item);
	item->fOwner = this;
	data.model->EndInsert();
	return true;
}

bool
BListView::RemoveItem(BListItem* item)
{
	const int32 index = IndexOf(item);
	// An item that is not in this list gives index -1 and the answer false.
	return index >= 0 && RemoveItem(index) != nullptr;
}

BListItem*
BListView::RemoveItem(int32 index)
{
	ListData& data = *fListData;
	if (index < 0 || index >= CountItems())
		return nullptr;
	BListItem* item = data.items[index];
	// Qt would move the selection to a neighbour; a removed item takes its
	// selection with it.
	QItemSelectionModel* selection = data.view->selectionModel();
	if (selection->currentIndex().row() == index)
		selection->setCurrentIndex(QModelIndex(),
			QItemSelectionModel::NoUpdate);
	// The row is announced while the item is still in the vector, as Qt requires. The item then
	// goes back to the caller without an owner, ready to be added to a list again.
	data.model->BeginRemove(index);
	data.items.erase(data.items.begin() + index);
	item->fOwner = nullptr;
	data.model->EndRemove();
	return item;
}

BListItem*
BListView::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fListData->items[index];
}

// Searches from the start, so the cost grows with the length of the list; -1 means not found.
int32
BListView::IndexOf(const BListItem* item) const
{
	const auto& items = fListData->items;
	const auto it = std::find(items.begin(), items.end(), item);
	return it == items.end() ? -1 : int32(it - items.begin());
}

int32
BListView::CountItems() const
{
	return int32(fListData->items.size());
}

int32
BListView::CurrentSelection(int32 index) const
{
	if (index < 0)
		return -1;
	std::vector<int32> rows;
	for (const QModelIndex& selected :
		fListData->view->selectionModel()->selectedRows())
		rows.push_back(selected.row());
	// Qt does not promise the rows in list order. With rows 4 and 1 selected, index 0 gives 1,
	// index 1 gives 4 and index 2 gives -1.
	std::sort(rows.begin(), rows.end());
	return size_t(index) < rows.size() ? rows[index] : -1;
}

void
BListView::Select(int32 index, bool extend)
{
	ListData& data = *fListData;
	if (index < 0 || index >= CountItems())
		return;
	QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select
		| QItemSelectionModel::Rows;
	// Clear drops the old selection in the same step. A single-selection list does so even when
	// extend is true, since select() called from code does not go through the view's selection
	// mode.
	if (!extend || data.type == B_SINGLE_SELECTION_LIST)
		flags |= QItemSelectionModel::Clear;
	data.view->selectionModel()->select(data.model->index(index), flags);
	// Moves the keyboard position to the row too; NoUpdate leaves the selection just made as it
	// is.
	data.view->selectionModel()->setCurrentIndex(data.model->index(index),
		QItemSelectionModel::NoUpdate);
}

void
BListView::DeselectAll()
{
	fListData->view->selectionModel()->clearSelection();
}

void
BListView::InvalidateItem(int32 index)
{
	// The range check also absorbs the -1 that IndexOf returns for an unknown item.
	if (index >= 0 && index < CountItems())
		fListData->model->RowChanged(index);
}

void
BListView::SetListType(list_view_type type)
{
	fListData->type = type;
	fListData->view->setSelectionMode(type == B_MULTIPLE_SELECTION_LIST
			? QAbstractItemView::ExtendedSelection
			: QAbstractItemView::SingleSelection);
}

void
BListView::SelectionChanged()
{
}

status_t
BListView::Invoke(BMessage* message)
{
	BMessage copy;
	if (!stamped_invocation(*this, message, this, &copy))
		return B_BAD_VALUE;
	// Added to the copy, so the list's own message gathers no index fields; the value is -1 when
	// nothing is selected.
	copy.AddInt32("index", CurrentSelection(0));
	return send_invocation(*this, Window(), copy);
}
