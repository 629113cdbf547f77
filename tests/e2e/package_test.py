#!/usr/bin/env python3
"""The Debian packages made by CPack from a build folder, read back with dpkg-deb: the programs, the schema,
the desktop entry and icon, the central server's unit and settings, and the Depends that pull in the
libraries the programs need on a fresh machine.
    package_test.py BUILD_DIR"""
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()


def dpkg(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True, text=True).stdout


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.TemporaryDirectory()
        r = subprocess.run(["cpack", "-G", "DEB", "-B", cls.out.name], cwd=BUILD, capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        cls.debs = {}
        for name in os.listdir(cls.out.name):
            if name.endswith(".deb"):
                cls.debs[dpkg("--field", os.path.join(cls.out.name, name), "Package").strip()] = \
                    os.path.join(cls.out.name, name)

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()

    def contents(self, package):
        # "./usr/bin/kvp" -> "/usr/bin/kvp", with the mode
        files = {}
        for line in dpkg("--contents", self.debs[package]).splitlines():
            parts = line.split()
            files[parts[5].lstrip(".")] = parts[0]
        return files

    def depends(self, package):
        return [d.strip().split(" ")[0] for d in dpkg("--field", self.debs[package], "Depends").split(",")]

    def read(self, package, path):
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(["dpkg-deb", "-x", self.debs[package], d], check=True)
            with open(d + path, encoding="utf-8") as f:
                return f.read()

    def test_two_packages_named_by_version_and_architecture(self):
        self.assertEqual(sorted(self.debs), ["kvp", "kvp-central"])
        for package, path in self.debs.items():
            self.assertEqual(os.path.basename(path), package + "_1.0_amd64.deb")
            info = dpkg("--info", path)
            self.assertIn("Architecture: amd64", info)
            self.assertIn("Description: ", info)

    def test_workstation_files(self):
        files = self.contents("kvp")
        for program in ["kvp", "kvp-db", "kvp-export", "kvp-mail"]:
            self.assertTrue(files.get("/usr/bin/" + program, "").startswith("-rwx"), program)
        self.assertIn("/usr/share/kvp/schema/010_generators.sql", files)
        self.assertIn("/usr/share/kvp/schema/VERSION", files)
        self.assertIn("/usr/share/kvp/schema/demo/010_demo.sql", files)
        self.assertIn("/usr/share/kvp/fr.ini", files)
        self.assertIn("/usr/share/icons/hicolor/scalable/apps/kvp.svg", files)
        self.assertNotIn("/usr/bin/kvp-central", files)
        entry = self.read("kvp", "/usr/share/applications/kvp.desktop")
        for line in ["Name=Прием платежей", "Exec=kvp", "Icon=kvp", "Type=Application", "Terminal=false"]:
            self.assertIn(line + "\n", entry)

    def test_central_server_files_and_scripts(self):
        files = self.contents("kvp-central")
        self.assertTrue(files.get("/usr/bin/kvp-central", "").startswith("-rwx"))
        self.assertIn("/usr/lib/systemd/system/kvp-central.service", files)
        self.assertIn("/etc/kvp-central.conf", files)
        self.assertNotIn("/usr/bin/kvp", files)
        unit = self.read("kvp-central", "/usr/lib/systemd/system/kvp-central.service")
        for line in ["User=kvp-central", "EnvironmentFile=/etc/kvp-central.conf", "WantedBy=multi-user.target"]:
            self.assertIn(line + "\n", unit)
        conf = self.read("kvp-central", "/etc/kvp-central.conf")
        for key in ["KVP_CENTRAL_DATABASE=", "KVP_CENTRAL_PORT=8090", "KVP_CENTRAL_ADDRESS="]:
            self.assertIn(key, conf)
        with tempfile.TemporaryDirectory() as d:
            subprocess.run(["dpkg-deb", "-e", self.debs["kvp-central"], d], check=True)
            with open(os.path.join(d, "conffiles")) as f:
                self.assertEqual(f.read().split(), ["/etc/kvp-central.conf"])
            with open(os.path.join(d, "postinst")) as f:
                self.assertIn("useradd --system", f.read())

    def test_depends_hold_the_runtime_libraries(self):
        kvp = self.depends("kvp")
        for package in ["libqt6widgets6", "libqt6printsupport6", "libfbclient2", "libcurl4",
                        "firebird3.0-server-core", "qt6-qpa-plugins", "libc6"]:
            self.assertIn(package, kvp)
        central = self.depends("kvp-central")
        for package in ["libfbclient2", "firebird3.0-server-core", "libqt6core6"]:
            self.assertIn(package, central)
        self.assertNotIn("libqt6widgets6", central)


if __name__ == "__main__":
    unittest.main(verbosity=2)
