<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>DiskChangeQuestion</name>
    <message>
        <source>Plumewick</source>
        <translation>Plumewick</translation>
    </message>
    <message>
        <source>The file has changed on disk since it was opened.</source>
        <translation>Le fichier a été modifié sur le disque depuis son ouverture.</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Écraser</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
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
    <message>
        <source>Unlock to save</source>
        <translation>Déverrouiller pour enregistrer</translation>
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
        <translation>N/D</translation>
    </message>
    <message>
        <source>Copyright © 2026 The Plumewick authors.
Free software under the Apache License 2.0.</source>
        <translation>Copyright © 2026 Les auteurs de Plumewick.
Logiciel libre sous licence Apache 2.0.</translation>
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
    <message>
        <source>Open without saving</source>
        <translation>Ouvrir sans enregistrer</translation>
    </message>
    <message>
        <source>Quit without saving</source>
        <translation>Quitter sans enregistrer</translation>
    </message>
    <message>
        <source>Save changes to the document before creating a new document?</source>
        <translation>Enregistrer les modifications du document avant de créer un nouveau document ?</translation>
    </message>
    <message>
        <source>Create without saving</source>
        <translation>Créer sans enregistrer</translation>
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
    <message>
        <source>The file is too large to open</source>
        <translation>Le fichier est trop volumineux pour être ouvert</translation>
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
        <translation>Saisir le mot de passe actuel</translation>
    </message>
    <message>
        <source>Set a new password</source>
        <translation>Définir un nouveau mot de passe</translation>
    </message>
</context>
<context>
    <name>plumewick::DBusSessionMonitor</name>
    <message>
        <source>Lock the open document</source>
        <translation>Verrouiller le document ouvert</translation>
    </message>
</context>
<context>
    <name>plumewick::FindBar</name>
    <message>
        <source>Find</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Rechercher le précédent</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Rechercher le suivant</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Respecter la casse</translation>
    </message>
    <message>
        <source>Whole words</source>
        <translation>Mots entiers</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Tout remplacer</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Aucun résultat</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Recherche…</translation>
    </message>
    <message>
        <source>1 match</source>
        <translation>1 résultat</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 résultats</translation>
    </message>
    <message>
        <source>The rendered document cannot be changed</source>
        <translation>Le document affiché ne peut pas être modifié</translation>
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
    <message>
        <source>Cut</source>
        <translation>Couper</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nouveau</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>Enregistrer sous…</translation>
    </message>
    <message>
        <source>Change Password…</source>
        <translation>Changer le mot de passe…</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Rechercher…</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Rechercher le suivant</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Rechercher le précédent</translation>
    </message>
    <message>
        <source>Replace…</source>
        <translation>Remplacer…</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Zoom avant</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Zoom arrière</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Verrouiller</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Taille réelle</translation>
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
    <message>
        <source>Close without saving</source>
        <translation>Fermer sans enregistrer</translation>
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
    <message>
        <source>Estimated for someone who has the file and tries ten billion passwords a second, which its password check (one fast SHA-256) allows. Several random words make a password that holds.</source>
        <translation>Estimation pour quelqu’un qui possède le fichier et essaie dix milliards de mots de passe par seconde, ce que permet sa vérification du mot de passe (un simple SHA-256, rapide). Plusieurs mots choisis au hasard font un mot de passe qui tient.</translation>
    </message>
    <message>
        <source>Caps Lock is on</source>
        <translation>Le verrouillage des majuscules est activé</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation>Masquer le mot de passe</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Afficher le mot de passe</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Les mots de passe ne correspondent pas</translation>
    </message>
</context>
<context>
    <name>plumewick::PasswordStrength</name>
    <message>
        <source>Could be guessed instantly</source>
        <translation>Pourrait être deviné instantanément</translation>
    </message>
    <message>
        <source>Could be guessed in seconds</source>
        <translation>Pourrait être deviné en quelques secondes</translation>
    </message>
    <message>
        <source>Could be guessed in minutes</source>
        <translation>Pourrait être deviné en quelques minutes</translation>
    </message>
    <message>
        <source>Could be guessed in hours</source>
        <translation>Pourrait être deviné en quelques heures</translation>
    </message>
    <message>
        <source>Could be guessed in days</source>
        <translation>Pourrait être deviné en quelques jours</translation>
    </message>
    <message>
        <source>Could be guessed in months</source>
        <translation>Pourrait être deviné en quelques mois</translation>
    </message>
    <message>
        <source>Could be guessed in years</source>
        <translation>Pourrait être deviné en quelques années</translation>
    </message>
    <message>
        <source>Could be guessed in centuries</source>
        <translation>Pourrait être deviné en plusieurs siècles</translation>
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
