<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DiskChangeQuestion</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>The file has changed on disk since it was opened.</source>
        <translation>Die Datei wurde seit dem Öffnen auf dem Datenträger geändert.</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Überschreiben</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>SaveChangesPrompt</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Don&apos;t Save</source>
        <translation>Nicht speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Unlock to save</source>
        <translation>Zum Speichern entsperren</translation>
    </message>
</context>
<context>
    <name>plumewick::AboutView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>k.&#xa0;A.</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Plumewick authors.
Free software under the Apache License 2.0.</source>
        <translation>Copyright © 2026 Die Plumewick-Autoren.
Freie Software unter der Apache-Lizenz 2.0.</translation>
    </message>
</context>
<context>
    <name>plumewick::AppDelegate</name>
    <message>
        <source>Save changes to the document before opening another document?</source>
        <translation>Änderungen am Dokument speichern, bevor ein anderes Dokument geöffnet wird?</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>Änderungen am Dokument vor dem Schließen speichern?</translation>
    </message>
    <message>
        <source>Open without saving</source>
        <translation>Ohne Speichern öffnen</translation>
    </message>
    <message>
        <source>Quit without saving</source>
        <translation>Ohne Speichern beenden</translation>
    </message>
    <message>
        <source>Save changes to the document before creating a new document?</source>
        <translation>Änderungen am Dokument speichern, bevor ein neues Dokument erstellt wird?</translation>
    </message>
    <message>
        <source>Create without saving</source>
        <translation>Ohne Speichern erstellen</translation>
    </message>
</context>
<context>
    <name>plumewick::AppState</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Incorrect password or corrupted file</source>
        <translation>Falsches Passwort oder beschädigte Datei</translation>
    </message>
    <message>
        <source>Plumewick.etxt</source>
        <translation>Plumewick.etxt</translation>
    </message>
    <message>
        <source>Failed to save encrypted file</source>
        <translation>Die verschlüsselte Datei konnte nicht gespeichert werden</translation>
    </message>
    <message>
        <source>The file is too large to open</source>
        <translation>Die Datei ist zu groß zum Öffnen</translation>
    </message>
</context>
<context>
    <name>plumewick::ContentView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Enter the current password</source>
        <translation>Aktuelles Passwort eingeben</translation>
    </message>
    <message>
        <source>Set a new password</source>
        <translation>Neues Passwort festlegen</translation>
    </message>
</context>
<context>
    <name>plumewick::DBusSessionMonitor</name>
    <message>
        <source>Lock the open document</source>
        <translation>Das geöffnete Dokument sperren</translation>
    </message>
</context>
<context>
    <name>plumewick::FindBar</name>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Vorheriges suchen</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Nächstes suchen</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Groß-/Kleinschreibung beachten</translation>
    </message>
    <message>
        <source>Whole words</source>
        <translation>Ganze Wörter</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Alle ersetzen</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Suche läuft …</translation>
    </message>
    <message>
        <source>1 match</source>
        <translation>1 Treffer</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 Treffer</translation>
    </message>
    <message>
        <source>The rendered document cannot be changed</source>
        <translation>Das dargestellte Dokument kann nicht geändert werden</translation>
    </message>
</context>
<context>
    <name>plumewick::LockSheetView</name>
    <message>
        <source>Locked</source>
        <translation>Gesperrt</translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Entsperren</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Falsches Passwort</translation>
    </message>
</context>
<context>
    <name>plumewick::MainMenu</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About Plumewick</source>
        <translation>Über Plumewick</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Markdown Mode</source>
        <translation>Markdown-Modus</translation>
    </message>
    <message>
        <source>Plumewick Help</source>
        <translation>Plumewick-Hilfe</translation>
    </message>
    <message>
        <source>Edit Mode</source>
        <translation>Bearbeitungsmodus</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Ausschneiden</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>Speichern unter…</translation>
    </message>
    <message>
        <source>Change Password…</source>
        <translation>Passwort ändern…</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Suchen…</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Nächstes suchen</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Vorheriges suchen</translation>
    </message>
    <message>
        <source>Replace…</source>
        <translation>Ersetzen…</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Originalgröße</translation>
    </message>
</context>
<context>
    <name>plumewick::MainWindowController</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>Änderungen am Dokument vor dem Schließen speichern?</translation>
    </message>
    <message>
        <source>Close without saving</source>
        <translation>Ohne Speichern schließen</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordPromptView</name>
    <message>
        <source>Enter Password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Repeat Password</source>
        <translation>Passwort wiederholen</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation>Passwort festlegen</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Estimated for someone who has the file and tries ten billion passwords a second, which its password check (one fast SHA-256) allows. Several random words make a password that holds.</source>
        <translation>Geschätzt für jemanden, der die Datei hat und zehn Milliarden Passwörter pro Sekunde ausprobiert, was ihre Passwortprüfung (ein schnelles SHA-256) zulässt. Mehrere zufällige Wörter ergeben ein Passwort, das standhält.</translation>
    </message>
    <message>
        <source>Caps Lock is on</source>
        <translation>Feststelltaste ist aktiviert</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Passwort verbergen</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Passwort anzeigen</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Die Passwörter stimmen nicht überein</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordStrength</name>
    <message>
        <source>Could be guessed instantly</source>
        <translation>Könnte sofort erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in seconds</source>
        <translation>Könnte in Sekunden erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in minutes</source>
        <translation>Könnte in Minuten erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in hours</source>
        <translation>Könnte in Stunden erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in days</source>
        <translation>Könnte in Tagen erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in months</source>
        <translation>Könnte in Monaten erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in years</source>
        <translation>Könnte in Jahren erraten werden</translation>
    </message>
    <message>
        <source>Could be guessed in centuries</source>
        <translation>Könnte in Jahrhunderten erraten werden</translation>
    </message>
</context>
<context>
    <name>plumewick::QtFileChooser</name>
    <message>
        <source>Encrypted text (*.etxt)</source>
        <translation>Verschlüsselter Text (*.etxt)</translation>
    </message>
</context>
<context>
    <name>plumewick::Sheet</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
</context>
</TS>
