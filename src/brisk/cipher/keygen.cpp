/*
 * Runs the task registered as "keygen". Each update draws a rectangle and a status text into one
 * view, then acts on keys. SPACE clears the held private key when it is not empty; otherwise it
 * builds one and writes its text to "rsakey.txt". T runs cipherTest, which round-trips a string
 * through an AES-encrypted file and then through the public and private key streams, printing
 * before and after to standard output.
 */
#include "brisk/cipher/keygen.h"

#include "brisk/cipher/symmetric.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"
#include "brisk/random/random.h"
#include "brisk/storage/storage.h"

#include <iostream>
#include <string>

namespace brisk {

namespace {

const RegisteredTask<Keygen> task("keygen", "An RSA key generator.");

// Prints a line of 53 dashes between the test sections.
void rule() {
    std::cout << std::string(53, '-') << std::endl;
}

} // namespace

Keygen::Keygen(const ModuleSet& modules)
    : Module(modules), view_(graphics->view(0.0f)), shape_(Material(Color(0, 0, 0, 1))) {
    // The corners (-1,-5), (1,-5), (1,5) and (-1,5) make a rectangle 2 wide and 10 tall, centred
    // on the origin.
    Shape::Piece& piece = shape_.addPiece(-1, -5);
    piece.add(1, -5);
    piece.add(1, 5);
    piece.add(-1, 5);
}

void Keygen::update() {
    // The status shows the randomizer's reseed count, then a prompt chosen by key_.empty().
    const std::string status = "Reseeds: " + std::to_string(randomizer->reseedCount()) + "\n\n" +
                               (key_.empty() ? "Press SPACE to generate a key.\n---"
                                             : "Key generated and saved to rsakey.txt\nPress SPACE to clear.");
    view_.add(shape_, Transform());
    graphics->text()->draw(view_, status, Transform(Point(0, 0), Angle(), Scale(0.02f)), -1.0f, 0.0f, 0.0f);

    if (keyboard->space.get_pressed()) {
        if (!key_.empty()) {
            key_ = PrivateKey();
        } else {
            key_ = PrivateKey(*randomizer, 2048);
            Serializer out = storage->file("rsakey.txt").openWrite();
            out << key_.text();
        }
    }
    if (keyboard->t.get_pressed())
        cipherTest();
}

void Keygen::cipherTest() {
    rule();
    std::string plain = "This is super secret text!";
    std::string readback;

    const SymmetricKey aes(*randomizer);
    std::cout << "Encryption key: " << aes.text() << std::endl;
    {
        Serializer out = aes.encrypt(storage->file("aes.txt").openWrite());
        out << plain;
    }
    {
        // The text is read back from the file just written, through a decrypting stream with the
        // same key.
        Deserializer in = aes.decrypt(storage->file("aes.txt").openRead());
        in >> readback;
    }
    std::cout << "AES//Before: '" << plain << "'" << std::endl;
    std::cout << "AES//After: '" << readback << "'" << std::endl;
    rule();

    // The public half comes from the private key. Both are then printed.
    PrivateKey privateKey(*randomizer, 2048);
    PublicKey publicKey = privateKey.publicKey();
    std::cout << "Private: " << privateKey.text() << std::endl;
    std::cout << "Public: " << publicKey.text() << std::endl;
    // Each key is rebuilt from its own text, and the text is printed again to show how the text
    // form round-trips.
    privateKey = PrivateKey(privateKey.text());
    publicKey = PublicKey(publicKey.text());
    std::cout << "Private: " << privateKey.text() << std::endl;
    std::cout << "Public: " << publicKey.text() << std::endl;

    plain = "This is a very secret message!";
    readback.clear();
    {
        // Written with the public key and read back with the private key, through "rsa.txt".
        Serializer out = publicKey.encrypt(storage->file("rsa.txt").openWrite());
        out << plain;
    }
    {
        Deserializer in = privateKey.decrypt(storage->file("rsa.txt").openRead());
        in >> readback;
    }
    std::cout << "RSA+AES//Before: '" << plain << "'" << std::endl;
    std::cout << "RSA+AES//After: '" << readback << "'" << std::endl;
    rule();
}

} // namespace brisk
