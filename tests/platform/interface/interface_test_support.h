// A fresh application object per test, and a bounded wait on the event loop.
#ifndef TAMSEL_TESTS_INTERFACE_SUPPORT_H
#define TAMSEL_TESTS_INTERFACE_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>

#include <Application.h>
#include <Archivable.h>
#include <Message.h>

// The view an archive makes; nullptr when it makes no View.
template <typename View>
View*
view_from_archive(BMessage* archive)
{
	BArchivable* object = instantiate_object(archive);
	View* view = dynamic_cast<View*>(object);
	if (view == nullptr)
		delete object;
	return view;
}

// A view made from its stored form, as the editor makes the trees of its
// windows; nullptr when the text does not read or makes no View.
template <typename View>
View*
view_from_text(const std::string& text)
{
	BMessage archive;
	if (archive.Unflatten(text.data(), text.size()) != B_OK)
		return nullptr;
	return view_from_archive<View>(&archive);
}

class InterfaceTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		status_t status = B_ERROR;
		fApp.reset(new BApplication("application/x-vnd.tamsel-interface-test",
			&status));
		ASSERT_EQ(status, B_OK);
	}

	void TearDown() override { fApp.reset(); }

	// Runs the event loop until the condition holds or five seconds pass.
	static bool PumpUntil(const std::function<bool()>& condition)
	{
		const auto deadline = std::chrono::steady_clock::now()
			+ std::chrono::seconds(5);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	static void Pump()
	{
		for (int i = 0; i < 5; i++)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	}

	std::unique_ptr<BApplication> fApp;
};

#endif
