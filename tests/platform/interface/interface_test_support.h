// A fresh application object per test, and a bounded wait on the event loop.
#ifndef TAMSEL_TESTS_INTERFACE_SUPPORT_H
#define TAMSEL_TESTS_INTERFACE_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>

#include <Application.h>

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
