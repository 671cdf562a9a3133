// Objects saved to real files through the storage module and read back.

#include "brisk/cipher/symmetric.h"
#include "brisk/geometry/2d.h"
#include "brisk/storage/storage.h"
#include "support/scratch.h"

namespace {

using SavedObjects = testing_support::ScratchTest;

TEST_F(SavedObjects, TransformSurvivesAFileRoundTripByteForByte) {
    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const brisk::Transform t(brisk::Point(-3, 0.5f), brisk::Degrees(135), brisk::Scale(4));

    // Casting to Reflected selects the reflected stream operators, so the object is written field
    // by field through reflection.
    storage.file("first.dat").write() << static_cast<const brisk::Reflected&>(t);
    brisk::Transform back;
    brisk::Deserializer in = storage.file("first.dat").read();
    ASSERT_TRUE(in.good());
    in >> static_cast<brisk::Reflected&>(back);
    EXPECT_EQ(back, t);
    storage.file("second.dat").write() << static_cast<const brisk::Reflected&>(back);

    const std::string first = get("first.dat");
    // The file starts with the 17-character serial signature. Writing the read-back object a
    // second time gives the same bytes.
    EXPECT_EQ(first.substr(0, 17), "BriskEngineSerial");
    EXPECT_EQ(first, get("second.dat"));
}

TEST_F(SavedObjects, EncryptedFileIsTheHeaderThenWholeBlocks) {
    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    uint8_t bytes[32] = {9, 8, 7};
    const brisk::SymmetricKey key(bytes);
    {
        // Scoped so the encrypted file is closed and complete before it is read.
        brisk::Serializer out = key.encrypt(storage.file("secret.dat").write());
        out << std::string("abcdefghijklmnopqrstuvwxyz");
    }
    const std::string file = get("secret.dat");
    // The exact size checks the test's claim that the file is the header followed by whole cipher
    // blocks, not the raw text length.
    EXPECT_EQ(file.size(), 133u);

    brisk::Deserializer in = key.decrypt(storage.file("secret.dat").read());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "abcdefghijklmnopqrstuvwxyz");
}

} // namespace
