<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>SaveChangesPrompt</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Don&apos;t Save</source>
        <translation>Ne pas enregistrer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>plumewick::AboutView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Plumewick authors.
All rights reserved.</source>
        <translation>Copyright © 2026 Les auteurs de Plumewick.
Tous droits réservés.</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>N/D</translation>
    </message>
</context>
<context>
    <name>plumewick::AppDelegate</name>
    <message>
        <source>Save changes to the document before opening another document?</source>
        <translation>Enregistrer les modifications du document avant d’ouvrir un autre document&#x202f;?</translation>
    </message>
    <message>
        <source>Save changes to the document before closing?</source>
        <translation>Enregistrer les modifications du document avant de fermer&#x202f;?</translation>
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
        <translation>Mot de passe incorrect ou fichier endommagé</translation>
    </message>
    <message>
        <source>Plumewick.etxt</source>
        <translation>Plumewick.etxt</translation>
    </message>
    <message>
        <source>Failed to save encrypted file</source>
        <translation>Impossible d’enregistrer le fichier chiffré</translation>
    </message>
</context>
<context>
    <name>plumewick::ContentView</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
</context>
<context>
    <name>plumewick::LockSheetView</name>
    <message>
        <source>Locked</source>
        <translation>Verrouillé</translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation>Saisir le mot de passe</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Déverrouiller</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Mot de passe incorrect</translation>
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
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>About Plumewick</source>
        <translation>À propos de Plumewick</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Markdown Mode</source>
        <translation>Mode Markdown</translation>
    </message>
    <message>
        <source>Plumewick Help</source>
        <translation>Aide de Plumewick</translation>
    </message>
    <message>
        <source>Edit Mode</source>
        <translation>Mode édition</translation>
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
        <translation>Enregistrer les modifications du document avant de fermer&#x202f;?</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordPromptView</name>
    <message>
        <source>Enter Password</source>
        <translation>Saisir le mot de passe</translation>
    </message>
    <message>
        <source>Repeat Password</source>
        <translation>Répéter le mot de passe</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmer</translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation>Définir un mot de passe</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Saisir le mot de passe</translation>
    </message>
</context>
<context>
    <name>plumewick::QtFileChooser</name>
    <message>
        <source>Encrypted text (*.etxt)</source>
        <translation>Texte chiffré (*.etxt)</translation>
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
