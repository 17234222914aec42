#ifndef TAMSEL_TESTS_TEMP_FOLDER_TEST_H
#define TAMSEL_TESTS_TEMP_FOLDER_TEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// A fixture with a fresh folder under /tmp for each test, removed with
// everything in it afterwards. A fixture that sets up more calls SetUp()
// first, inside ASSERT_NO_FATAL_FAILURE.
class TTempFolderTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		char name[] = "/tmp/tamsel-test-XXXXXX";
		ASSERT_NE(mkdtemp(name), nullptr);
		fFolder = name;
	}

	void TearDown() override
	{
		std::system(("rm -rf '" + fFolder + "'").c_str());
	}

	std::string fFolder;
};

#endif
