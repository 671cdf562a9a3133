// The asymmetric key shells, and the task "keygen" among the real graphics,
// storage, random and input modules.

#include "graphics/graphics_support.h"

#include "brisk/cipher/asymmetric.h"
#include "brisk/cipher/keygen.h"
#include "brisk/program/program.h"
#include "brisk/random/random.h"
#include "brisk/reflect/serialbuffer.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::PrivateKey;
using brisk::PublicKey;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

TEST(KeyShells, AreEmptyAndPassTheirStreamsThrough) {
    brisk::ModuleSet modules;
    brisk::Randomizer randomizer(modules);
    const PrivateKey privateKey(randomizer, 2048);
    EXPECT_TRUE(privateKey.empty());
    EXPECT_EQ(privateKey.text(), "???");
    EXPECT_TRUE(privateKey.publicKey().empty());
    EXPECT_EQ(PublicKey("anything").text(), "???");
    EXPECT_TRUE(PrivateKey("anything").empty());

    // The same buffer handle: what goes into one is in the other.
    brisk::SerialBuffer buffer;
    // Each write of a 4-byte int lands in the same buffer, so the size goes from 4 to 8.
    privateKey.publicKey().encrypt(buffer).write() << int32_t{1};
    EXPECT_EQ(buffer.size(), 4u);
    privateKey.decrypt(buffer).write() << int32_t{2};
    EXPECT_EQ(buffer.size(), 8u);
    buffer = brisk::SerialBuffer();
    {
        brisk::Serializer out = privateKey.publicKey().encrypt(buffer.write());
        out << std::string("plain");
    }
    std::string back;
    privateKey.decrypt(buffer.read()) >> back;
    EXPECT_EQ(back, "plain");
}

TEST(KeyShells, AreRegisteredAndCannotBeRead) {
    // Both key types can be looked up by name, and each name must give its own type ID.
    for (const char* name : {"PublicKey", "PrivateKey"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(brisk::TypeID::fromName(name),
                  std::string(name) == "PublicKey" ? PublicKey::typeID : PrivateKey::typeID);
    }
    EXPECT_EQ(PublicKey::typeID.description(), "A public asymmetric encryption key.  It uses RSA!");
    EXPECT_EQ(PrivateKey::typeID.description(), "A private asymmetric encryption key.  It uses RSA!");

    // Writing a key through a Reflected pointer works, but reading it back must stop the program
    // with the message below.
    const std::function<void()> reads[] = {
        [] {
            const PublicKey key;
            brisk::SerialBuffer buffer;
            buffer.write() << static_cast<const brisk::Reflected*>(&key);
            brisk::Reflected* slot = nullptr;
            buffer.read() >> slot;
        },
        [] {
            const PrivateKey key;
            brisk::SerialBuffer buffer;
            buffer.write() << static_cast<const brisk::Reflected*>(&key);
            brisk::Reflected* slot = nullptr;
            buffer.read() >> slot;
        },
    };
    for (const auto& read : reads)
        testing_support::expectFatal(read, "This type cannot be deserialized.");
}

// The fixture puts a Randomizer into rig.modules before it builds the Keygen from that module set.
// TearDown destroys them in reverse order, keygen first, so the randomizer outlives it.
class KeygenTask : public graphics_testing::GraphicsModules {
protected:
    void SetUp() override {
        GraphicsModules::SetUp();
        build();
        randomizer = std::make_unique<brisk::Randomizer>(rig.modules);
        rig.modules.randomizer = randomizer.get();
        keygen = std::make_unique<brisk::Keygen>(rig.modules);
    }
    void TearDown() override {
        keygen.reset();
        randomizer.reset();
        GraphicsModules::TearDown();
    }

    // One frame with the key held; what the task logged.
    std::string press(brisk::ProxyButton Keyboard::*key) {
        // The key is marked held and player->update runs before keygen->update, so the task sees
        // the press in that frame. Only that update's stdout is captured.
        input->key(key).down = true;
        player->update();
        testing::internal::CaptureStdout();
        keygen->update();
        std::string logged = testing::internal::GetCapturedStdout();
        // Releasing the key, with another pair of updates, leaves it up again before the next
        // press.
        input->key(key).down = false;
        player->update();
        keygen->update();
        return logged;
    }

    std::unique_ptr<brisk::Randomizer> randomizer;
    std::unique_ptr<brisk::Keygen> keygen;
};

TEST_F(KeygenTask, IsListedAsATask) {
    bool found = false;
    for (brisk::TaskRegistry* task : brisk::TaskRegistry::registry())
        found = found || (task->name() == "keygen" && task->description() == "An RSA key generator.");
    EXPECT_TRUE(found);
}

TEST_F(KeygenTask, SpaceWritesTheKeyTextEveryTime) {
    for (int i = 0; i < 2; ++i) {
        // The file is removed in each round, so the check shows that every press writes it anew.
        std::filesystem::remove("rsakey.txt");
        EXPECT_EQ(press(&Keyboard::space), "");
        ASSERT_TRUE(std::filesystem::exists("rsakey.txt"));
        EXPECT_EQ(std::filesystem::file_size("rsakey.txt"), 37u);
        std::string text;
        storage->file("rsakey.txt").openRead() >> text;
        EXPECT_EQ(text, "???");
    }
}

TEST_F(KeygenTask, TWritesAndReadsBackThroughBothFiles) {
    // Twelve lines: a rule, the key line, the AES before/after pair, a rule, the four key texts,
    // the RSA+AES pair, and a rule.
    const std::vector<std::string> logged = lines(press(&Keyboard::t));
    const std::string rule(53, '-');
    ASSERT_EQ(logged.size(), 12u);
    EXPECT_EQ(logged[0], rule);
    EXPECT_EQ(logged[1].rfind("Encryption key: ", 0), 0u);
    // The key line is the 16-character prefix plus a 44-character key text, the length of a
    // 32-byte key in base64.
    EXPECT_EQ(logged[1].size(), 16u + 44u);
    const std::vector<std::string> rest(logged.begin() + 2, logged.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"AES//Before: 'This is super secret text!'",
                                              "AES//After: 'This is super secret text!'", rule, "Private: ???",
                                              "Public: ???", "Private: ???", "Public: ???",
                                              "RSA+AES//Before: 'This is a very secret message!'",
                                              "RSA+AES//After: 'This is a very secret message!'", rule}));
    // The AES message is 26 characters. 133 bytes matches the encrypted file written for a
    // 26-character string in the symmetric-key tests.
    EXPECT_EQ(std::filesystem::file_size("aes.txt"), 133u);
    EXPECT_EQ(std::filesystem::file_size("rsa.txt"), 145u);
    // Plain serial data, readable without a key.
    std::string plain;
    storage->file("rsa.txt").openRead() >> plain;
    EXPECT_EQ(plain, "This is a very secret message!");
}

} // namespace
